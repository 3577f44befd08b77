#pragma once

#include <QString>

namespace orvx::components {

// Every modal box of the program goes through one presenter, so that tests can answer
// the boxes instead of blocking on them. The application installs the message-box one as the
// default; a test installs its own over it.
class IPresenter {
public:
    virtual ~IPresenter() = default;
    // The error box: caption "Грешка", one OK button.
    virtual void ShowError(const QString& text) = 0;
    // A plain message box with the application's title.
    virtual void ShowMessage(const QString& text) = 0;
    // The warning box: caption "Предупреждение", buttons "&Дa" and "&Не" (also Alt+N); true
    // for yes.
    virtual bool AskWarning(const QString& text) = 0;
    // An error that reached the application's own handling: an error box with the
    // application's title.
    virtual void ShowApplicationError(const QString& text) { ShowError(text); }
    // A warning with one OK button.
    virtual void ShowWarning(const QString& text) { ShowMessage(text); }
    // A question: caption "Потвърждение", buttons "&Да" and "&Не" (also Alt+N), as a grid's
    // "Изтриване на записа?"; true for yes.
    virtual bool AskConfirmation(const QString& text) { return AskWarning(text); }
};

// The presenter in force: the installed one, else the default one, else one that writes the
// texts to standard error and answers no (a program without windows).
IPresenter& Presenter();
// Installs a presenter (not owned); nullptr goes back to the default one.
void SetPresenter(IPresenter* presenter);
// The presenter used when none is installed (not owned).
void SetDefaultPresenter(IPresenter* presenter);

// The program's one error box.
void ShowErrorDialog(const QString& text);

}  // namespace orvx::components
