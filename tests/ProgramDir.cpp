/*
 * Sets up a private, runnable copy of the program under test. The constructor copies the built
 * executable, makes it executable by its owner, and writes an ini file that points ServerName at
 * the test host. Run starts the program with the given arguments and waits up to two minutes. It
 * then stores both output streams in Out and Err.
 */
#include "tests/ProgramDir.h"

#include <QFile>

#include "tests/CentralDb.h"

namespace orvx::test {

TProgramDir::TProgramDir() {
    QFile::copy(QStringLiteral(ORVX_PROGRAM_PATH), Program());
    QFile::setPermissions(Program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteConfig(TestHost());
}

void TProgramDir::WriteConfig(const QString& server) {
    // FConfig keeps the exact bytes written, CRLF line ends included.
    FConfig = ("[Main]\r\nServerName=" + server + "\r\nCustomKey=kept\r\n").toUtf8();
    FDir.WriteFile("ocentral_config.ini", FConfig);
}

int TProgramDir::Run(const QStringList& arguments) {
    const auto program = Start(arguments);
    program->waitForFinished(120000);
    Out = QString::fromUtf8(program->readAllStandardOutput());
    Err = QString::fromUtf8(program->readAllStandardError());
    // If the process ended by crashing or by being killed, Run reports -1 instead of an exit code.
    return program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -1;
}

std::unique_ptr<QProcess> TProgramDir::Start(const QStringList& arguments) const {
    auto program = std::make_unique<QProcess>();
    program->start(Program(), arguments);
    program->waitForStarted();
    return program;
}

}  // namespace orvx::test
