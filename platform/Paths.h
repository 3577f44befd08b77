#pragma once

#include <QString>

namespace orvx::platform {

// The folder of the program's files, with a trailing separator: the configuration file,
// the tasks file and the logs sit there, not in the working directory. It is the folder of
// the running executable, or the folder that the environment variable OCENTRAL_DIR names
// when it is set (a service keeps its files in /var/lib/ocentral, apart from the program in
// /usr/bin). Folder and name are taken once, at start, so that replacing the executable
// while it runs changes nothing.
QString ExeDir();

// The executable's file name without its folder (for example "ocentral_repl_fixer").
QString ExeFileName();

// The running executable's full path, whatever OCENTRAL_DIR says.
QString ExePath();

// Tests place the executable's files in a temporary folder; an empty folder restores the
// real one.
void SetExeLocationForTests(const QString& dir, const QString& fileName);

// The text unchanged when it is empty or already ends with a folder separator ("\" or, for
// servers hosted on Linux, "/"), otherwise the text with one separator added: "/" when the
// text's last separator is "/", otherwise a backslash.
QString IncludeTrailingBackslash(const QString& path);

// Creates the folder with all missing parents; false when it cannot.
bool ForceDirectories(const QString& path);

}  // namespace orvx::platform
