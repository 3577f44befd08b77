#include "app/Presenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include "app/Application.h"
#include "components/FormPosition.h"

namespace orvx::app {
namespace {

// The window a box belongs to: the dialog or window the operator works in, else the shown
// main window (the operator may be working in another program meanwhile).
QWidget* BoxOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    QWidget* mainForm = components::ApplicationMainForm();
    return mainForm && mainForm->isVisible() ? mainForm : nullptr;
}

// A box with an owner is modal for that window and those under it only, so that the tray icon,
// another window, stays within reach while it is open.
void Show(QMessageBox& box) {
    box.setWindowModality(box.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
}

// A box that asks yes or no. "&Не" answers to Alt+N too, for a keyboard in a Latin layout;
// Escape answers no.
bool AskYesNo(QMessageBox::Icon icon, const QString& caption, const QString& yesText,
              const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, BoxOwner());
    QPushButton* yes = box.addButton(yesText, QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Не"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    auto* latinNo = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_N), &box);
    QObject::connect(latinNo, &QShortcut::activated, no, &QPushButton::click);
    Show(box);
    return box.clickedButton() == yes;
}

class TMessageBoxPresenter : public IPresenter {
public:
    void ShowError(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Грешка"), text, QMessageBox::Ok,
                        BoxOwner(),
                        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint);
        box.setWindowIcon(QApplication::windowIcon());
        Show(box);
    }

    void ShowMessage(const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, BoxOwner());
        Show(box);
    }

    void ShowApplicationError(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok,
                        BoxOwner());
        box.setWindowIcon(QApplication::windowIcon());
        Show(box);
    }

    void ShowWarning(const QString& text) override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Предупреждение"), text,
                        QMessageBox::Ok, BoxOwner());
        Show(box);
    }

    bool AskWarning(const QString& text) override {
        return AskYesNo(QMessageBox::Warning, QStringLiteral("Предупреждение"),
                        QStringLiteral("&Дa"), text);
    }

    bool AskConfirmation(const QString& text) override {
        return AskYesNo(QMessageBox::Question, QStringLiteral("Потвърждение"),
                        QStringLiteral("&Да"), text);
    }
};

}  // namespace

void InstallMessageBoxPresenter() {
    static TMessageBoxPresenter messageBoxes;
    components::SetDefaultPresenter(&messageBoxes);
}

}  // namespace orvx::app
