#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <csignal>

#include "tests/support/CentralDb.h"
#include "tests/support/TempExeDir.h"
#include "tests/support/VirtualDesktop.h"
#include "tests/support/WaitFor.h"

using namespace orvx::test;

namespace {

// The captions that the window system shows for the windows of the program started with
// the configuration, once one of them begins with the expected text.
QStringList Captions(const TTempExeDir& dir, const QString& server, const QString& expected) {
    dir.WriteFile("ocentral_config.ini", ("[Main]\r\nServerName=" + server + "\r\n").toUtf8());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(dir.File("ocentral_repl_fixer"), {});
    if (!program.waitForStarted(10000)) {
        return {QStringLiteral("(not started)")};
    }
    const QString pid = QString::number(program.processId());
    const QRegularExpression wanted("^" + QRegularExpression::escape(expected));
    QStringList captions;
    WaitFor([&] {
        captions.clear();
        const QString windows = XDoTool({"search", "--onlyvisible", "--pid", pid});
        for (const QString& window : windows.split('\n', Qt::SkipEmptyParts)) {
            captions << XDoTool({"getwindowname", window});
        }
        return !captions.filter(wanted).isEmpty();
    });
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    program.waitForFinished(30000);
    return captions;
}

}  // namespace

// The window system shows each caption as it is: the application's title is not appended.
TEST(WindowCaption, TheMainWindowAndTheBoxesShowTheirOwnCaption) {
    if (qgetenv("QT_QPA_PLATFORM") != "xcb") {
        GTEST_SKIP() << "no virtual desktop";
    }
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    TTempExeDir dir;
    QFile::copy(QStringLiteral(ORVX_PROGRAM_PATH), dir.File("ocentral_repl_fixer"));
    QFile::setPermissions(dir.File("ocentral_repl_fixer"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SeedPharmacies({{1, "Аптека", "host1", "D:\\Data\\"}});
    const QStringList main = Captions(dir, TestHost(), "Мениджър");
    EXPECT_TRUE(main.contains("Мениджър на репл. данни")) << main.join('|').toStdString();
    // Without the central database, the error box comes first.
    const QStringList box = Captions(dir, ClosedAddress(), "Грешка");
    EXPECT_TRUE(box.contains("Грешка")) << box.join('|').toStdString();
}
