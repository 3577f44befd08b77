#pragma once

#include <QString>

class QWidget;

namespace orvx::app {

// Every modal box of the program goes through one presenter, so that tests can answer
// the boxes instead of blocking on them.
class IPresenter {
public:
    virtual ~IPresenter() = default;
    // The error box: caption "Грешка", one OK button.
    virtual void ShowError(const QString& text) = 0;
    // A plain message box with the application's title.
    virtual void ShowMessage(const QString& text) = 0;
    // The warning box: caption "Предупреждение", buttons "&Дa" and "&Не"; true for yes.
    virtual bool AskWarning(const QString& text) = 0;
    // An error that reached the application's own handling: an error box with the
    // application's title.
    virtual void ShowApplicationError(const QString& text) { ShowError(text); }
    // A warning with one OK button.
    virtual void ShowWarning(const QString& text) { ShowMessage(text); }
};

// The presenter in force: the message-box one unless a test installed another.
IPresenter& Presenter();
// Installs a presenter (not owned); nullptr restores the message-box one.
void SetPresenter(IPresenter* presenter);

// The program's one error box.
void ShowErrorDialog(const QString& text);

}  // namespace orvx::app
