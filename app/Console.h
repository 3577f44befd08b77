#pragma once

#include <QString>
#include <cstdio>

namespace orvx::app {

// The console of the headless commands (HeadlessCommand.h, HeadlessSchedule.h): their exit
// codes and the output they share.

// Exit codes of a headless run.
enum THeadlessExit { kHeadlessSucceeded = 0, kHeadlessFailed = 1, kHeadlessCouldNotStart = 2 };

// Writes the text to the stream as UTF-8, at once.
void Print(FILE* stream, const QString& text);

// The command of this run as the error log names it ("--transfer 12", "--schedule").
void SetCommandText(const QString& text);

// A run that could not start: the message as a line on standard error and, with the
// command, in the error log; the exit code 2.
int CouldNotStart(const QString& message);
// Bad arguments: "ocentral_repl_fixer: " and the error, then the usage line, on standard
// error; the exit code 2.
int ArgumentError(const QString& error);

// While it lives, a write that a busy cluster holds is told about on standard error, beside
// the progress.
class TConsoleWaitNotice {
public:
    TConsoleWaitNotice();
    ~TConsoleWaitNotice();
    TConsoleWaitNotice(const TConsoleWaitNotice&) = delete;
    TConsoleWaitNotice& operator=(const TConsoleWaitNotice&) = delete;
};

}  // namespace orvx::app
