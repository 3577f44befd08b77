#pragma once

#include "app/CommandLine.h"

namespace orvx::app {

// Runs the command without a window: "--transfer <pharmacy id>" copies the pharmacy's
// tables as the window's "Трансфер" does, "--check <pharmacy id>" compares and corrects
// their row counts as "Проверка" does, "--verify <pharmacy id>" compares their contents
// without writing anything (not even the error log), "--sync <pharmacy id>" ends as
// "--transfer" does but writes only the rows that differ; the log pane's lines go to
// standard output, progress to standard error. The configuration is read, never written, and must
// exist; no scheduler runs ("--schedule" is RunHeadlessSchedule, HeadlessSchedule.h).
// "--status" prints the status file, "--help" the help; an invalid command line is an
// ArgumentError (Console.h).
int RunHeadlessCommand(const TCommandLine& commandLine);

}  // namespace orvx::app
