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
};

IPresenter*& Installed() {
    static IPresenter* presenter = nullptr;
    return presenter;
}

}  // namespace

IPresenter& Presenter() {
    static TMessageBoxPresenter messageBoxes;
    return Installed() ? *Installed() : messageBoxes;
}

void SetPresenter(IPresenter* presenter) {
    Installed() = presenter;
}

void ShowErrorDialog(const QString& text) {
    Presenter().ShowError(text);
}

}  // namespace orvx::app
