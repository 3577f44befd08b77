#pragma once

#include <QStringList>
#include <cstdio>
#include <optional>

namespace orvx::app {

// Exit codes of a headless run.
enum THeadlessExit { kHeadlessSucceeded = 0, kHeadlessFailed = 1, kHeadlessCouldNotStart = 2 };

// Writes the text to the stream as UTF-8, at once.
void Print(FILE* stream, const QString& text);
// The message as a line on standard error; the exit code of a run that could not start.
int CouldNotStart(const QString& message);

// True when the arguments ask for a headless run (or its help) instead of the window.
bool IsHeadlessCommand(const QStringList& arguments);

// Runs the command without a window: "--transfer <pharmacy id>" copies the pharmacy's
// tables as the window's "Трансфер" does, "--check <pharmacy id>" compares and corrects
// their row counts as "Проверка" does; the log pane's lines go to standard output, progress
// to standard error. The configuration is read, never written; no scheduler runs.
// "--schedule" runs the scheduler without a window instead (see HeadlessSchedule.h).
// The arguments exclude the program name.
int RunHeadlessCommand(const QStringList& arguments);

}  // namespace orvx::app
