#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "tests/support/TempExeDir.h"

namespace orvx::test {

// The program copied into a folder of its own, with a configuration beside it that names the
// central server of the tests, for runs of its headless commands as separate processes.
class TProgramDir {
public:
    TProgramDir();

    // "[Main]" with this central server and one key the program does not know.
    void WriteConfig(const QString& server);
    // "[Main]" and these lines (CR LF between them).
    void WriteConfigLines(const QString& lines);
    // No configuration at all.
    void RemoveConfig();
    const QByteArray& Config() const { return FConfig; }

    // Runs the program to its end (killed after two minutes, a failure: a window that
    // opened by mistake): its exit code (-1 when it crashed), with what it printed in Out
    // and Err.
    int Run(const QStringList& arguments);
    // Starts the program and returns at once.
    std::unique_ptr<QProcess> Start(const QStringList& arguments) const;

    const TTempExeDir& Dir() const { return FDir; }
    QString Program() const { return FDir.File(QStringLiteral("ocentral_repl_fixer")); }

    QString Out;
    QString Err;

private:
    TTempExeDir FDir;
    QByteArray FConfig;
};

// Reads a running program's standard error until a progress line of the table shows a share
// between 5 % and 95 %: the run is in the middle of that table. False when that did not
// happen within timeoutMs or the program ended first.
bool WaitUntilInTheMiddleOf(QProcess& program, const QString& table, int timeoutMs = 60000);

}  // namespace orvx::test
