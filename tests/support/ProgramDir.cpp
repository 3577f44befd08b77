/*
 * Copies the built program into a temporary executable folder with a configuration naming the test
 * server, and runs it as a child process, either to its end through Run or in the background
 * through Start. The config writers change that file between runs and keep Config equal to its
 * bytes.
 */
#include "tests/support/ProgramDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "tests/support/CentralDb.h"

namespace orvx::test {

TProgramDir::TProgramDir() {
    QFile::copy(QStringLiteral(ORVX_PROGRAM_PATH), Program());
    QFile::setPermissions(Program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteConfig(TestHost());
}

void TProgramDir::WriteConfig(const QString& server) {
    WriteConfigLines("ServerName=" + server + "\r\nCustomKey=kept");
}

void TProgramDir::WriteConfigLines(const QString& lines) {
    // Config holds exactly what the file receives, e.g.
    // "[Main]\r\nServerName=h\r\nCustomKey=kept\r\n".
    FConfig = ("[Main]\r\n" + lines + "\r\n").toUtf8();
    FDir.WriteFile("ocentral_config.ini", FConfig);
}

void TProgramDir::RemoveConfig() {
    QFile::remove(FDir.File("ocentral_config.ini"));
    FConfig.clear();
}

int TProgramDir::Run(const QStringList& arguments) {
    const auto program = Start(arguments);
    // After two minutes the run is killed and a non-fatal failure is recorded; the output read so
    // far is still collected below.
    if (!program->waitForFinished(120000)) {
        program->kill();
        program->waitForFinished();
        ADD_FAILURE() << arguments.join(' ').toStdString() << " did not end";
    }
    Out = QString::fromUtf8(program->readAllStandardOutput());
    Err = QString::fromUtf8(program->readAllStandardError());
    return program->exitStatus() == QProcess::NormalExit ? program->exitCode() : -1;
}

std::unique_ptr<QProcess> TProgramDir::Start(const QStringList& arguments) const {
    auto program = std::make_unique<QProcess>();
    program->start(Program(), arguments);
    program->waitForStarted();
    return program;
}

bool WaitUntilInTheMiddleOf(QProcess& program, const QString& table, int timeoutMs) {
    const QRegularExpression progress("^" + table + " (\\d+)%",
                                      QRegularExpression::MultilineOption);
    QString err;
    QElapsedTimer clock;
    clock.start();
    // Standard error accumulates and each pass rescans all of it, so a progress line split across
    // two reads still matches once it is whole.
    while (clock.elapsed() < timeoutMs && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        err += QString::fromUtf8(program.readAllStandardError());
        for (auto match = progress.globalMatch(err); match.hasNext();) {
            const int percent = match.next().captured(1).toInt();
            // For table "orders", the line "orders 42%" returns true, while "orders 3%" keeps
            // waiting.
            if (percent >= 5 && percent <= 95) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace orvx::test
