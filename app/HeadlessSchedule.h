#pragma once

namespace orvx::app {

// "--schedule": the window's scheduler without a window, for a server or a service. The
// tasks file and the configuration beside the executable are loaded at the start and saved
// at the end, as the window program does; the pharmacy list comes from the central
// database; the error log gets the window's lines; each balloon is one line on standard
// output ("Репликация: " and the text, line breaks as " / "), the workers' "Промяна... "
// lines go to standard error. SIGTERM, SIGINT and SIGHUP end it in order: a running
// replication ends at its next page, then the files are saved and the exit code is 0.
// Only one schedule runs from a folder: a second one exits with 2, as does one that cannot
// reach the central database.
int RunHeadlessSchedule();

}  // namespace orvx::app
