/*
 * Stands in for the program's dialog presenter: it records each text shown or asked and answers
 * questions from queues the test fills beforehand. The constructor installs it and the destructor
 * uninstalls it, setting the presenter back to null rather than to any earlier one.
 */
#pragma once

#include <QStringList>
#include <deque>

#include "app/Presenter.h"

namespace orvx::test {

// Answers the program's boxes instead of showing them, and remembers what they said.
// Installed for its lifetime.
class TScriptedPresenter : public app::IPresenter {
public:
    TScriptedPresenter() { app::SetPresenter(this); }
    ~TScriptedPresenter() override { app::SetPresenter(nullptr); }

    void ShowError(const QString& text) override { Errors << text; }
    void ShowMessage(const QString& text) override { Messages << text; }
    bool AskWarning(const QString& text) override {
        Warnings << text;
        // An empty queue answers false, so an unscripted warning is declined.
        if (WarningAnswers.empty()) {
            return false;
        }
        const bool answer = WarningAnswers.front();
        WarningAnswers.pop_front();
        return answer;
    }

    bool AskConfirmation(const QString& text) override {
        Confirmations << text;
        if (ConfirmationAnswers.empty()) {
            return false;
        }
        // Answers are taken front first: {true, false} accepts the first question and declines the
        // second.
        const bool answer = ConfirmationAnswers.front();
        ConfirmationAnswers.pop_front();
        return answer;
    }

    QStringList Errors;
    QStringList Messages;
    QStringList Warnings;
    std::deque<bool> WarningAnswers;
    QStringList Confirmations;
    std::deque<bool> ConfirmationAnswers;
};

}  // namespace orvx::test
