#pragma once

#include <QStringList>
#include <cstdio>
#include <optional>

#include "app/CommandLine.h"

namespace orvx::app {

// Exit codes of a headless run.
enum THeadlessExit { kHeadlessSucceeded = 0, kHeadlessFailed = 1, kHeadlessCouldNotStart = 2 };

// Writes the text to the stream as UTF-8, at once.
void Print(FILE* stream, const QString& text);
// A run that could not start: the message as a line on standard error and, with the
// command, in the error log; the exit code 2.
int CouldNotStart(const QString& message);
// Bad arguments: "ocentral_repl_fixer: " and the error, then the usage line, on standard
// error; the exit code 2.
int ArgumentError(const QString& error);

// Runs the command without a window: "--transfer <pharmacy id>" copies the pharmacy's
// tables as the window's "Трансфер" does, "--check <pharmacy id>" compares and corrects
// their row counts as "Проверка" does, "--verify <pharmacy id>" compares their contents
// without writing anything (not even the error log), "--sync <pharmacy id>" ends as
// "--transfer" does but writes only the rows that differ; the log pane's lines go to
// standard output, progress to standard error. The configuration is read, never written, and must
// exist; no scheduler runs. "--schedule" runs the scheduler without a window instead (see
// HeadlessSchedule.h).
// "--help" prints the help; an invalid command line is an ArgumentError.
int RunHeadlessCommand(const TCommandLine& commandLine);

}  // namespace orvx::app
