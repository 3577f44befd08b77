#include "app/Presenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "app/Application.h"

namespace orvx::app {
namespace {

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
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Предупреждение"), text,
                        QMessageBox::NoButton, QApplication::activeWindow());
        QPushButton* yes = box.addButton(QStringLiteral("&Дa"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("&Не"), QMessageBox::NoRole);
        box.exec();
        return box.clickedButton() == yes;
    }

    bool AskConfirmation(const QString& text) override {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text,
                        QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
        return box.exec() == QMessageBox::Ok;
    }
};

}  // namespace

void InstallMessageBoxPresenter() {
    static TMessageBoxPresenter messageBoxes;
    components::SetDefaultPresenter(&messageBoxes);
}

}  // namespace orvx::app
