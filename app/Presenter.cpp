#include "app/Presenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

#include "app/Application.h"

namespace orvx::app {
namespace {

// A box that asks yes or no. "&Не" answers to Alt+N too, for a keyboard in a Latin layout;
// Escape answers no.
bool AskYesNo(QMessageBox::Icon icon, const QString& caption, const QString& yesText,
              const QString& text) {
    QMessageBox box(icon, caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* yes = box.addButton(yesText, QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Не"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    auto* latinNo = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_N), &box);
    QObject::connect(latinNo, &QShortcut::activated, no, &QPushButton::click);
    box.exec();
    return box.clickedButton() == yes;
}

class TMessageBoxPresenter : public IPresenter {
public:
    void ShowError(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Грешка"), text, QMessageBox::Ok,
                        QApplication::activeWindow(),
                        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint);
        box.setWindowIcon(QApplication::windowIcon());
        box.exec();
    }

    void ShowMessage(const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.exec();
    }

    void ShowApplicationError(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setWindowIcon(QApplication::windowIcon());
        box.exec();
    }

    void ShowWarning(const QString& text) override {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Предупреждение"), text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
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
