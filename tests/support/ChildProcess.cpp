/*
 * Lets the test binary run a named routine in a child process. Static TChildRoutineRegistration
 * objects fill a registry, and TestMain passes its arguments to RunChildRoutineIfAsked.
 * RunChildUnprivileged starts a copy of the binary with --child and the name, under setpriv when
 * running as root, and collects its exit code and output.
 */
#include "tests/support/ChildProcess.h"

#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>

namespace orvx::test {
namespace {

std::map<QString, TChildRoutine>& Routines() {
    // A function-local static is built on first use, so registrations from static objects in any
    // translation unit find it ready. A repeated name replaces the earlier routine.
    static std::map<QString, TChildRoutine> routines;
    return routines;
}

}  // namespace

TChildRoutineRegistration::TChildRoutineRegistration(const char* name, TChildRoutine routine) {
    Routines()[QString::fromLatin1(name)] = routine;
}

int RunChildRoutineIfAsked(int argc, char** argv) {
    if (argc < 3 || qstrcmp(argv[1], "--child") != 0) {
        return -1;
    }
    const auto it = Routines().find(QString::fromLocal8Bit(argv[2]));
    if (it == Routines().end()) {
        // Returns 127 for an unknown name; the -1 above tells the caller to run the tests.
        return 127;
    }
    QStringList arguments;
    for (int i = 3; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return it->second(arguments);
}

TUnprivilegedUser UnprivilegedUser() {
    if (::geteuid() != 0) {
        return {::getuid(), ::getgid()};
    }
    const passwd* nobody = ::getpwnam("nobody");
    // 65534 is used when the passwd database has no nobody entry.
    return nobody ? TUnprivilegedUser{nobody->pw_uid, nobody->pw_gid}
                  : TUnprivilegedUser{65534, 65534};
}

TChildResult RunChildUnprivileged(const QString& name, const QStringList& arguments) {
    TChildResult result;
    QStringList command;
    // A copy that the user may run wherever the build folder lies.
    QTemporaryDir binDir;
    const QString binary = binDir.filePath(QStringLiteral("orvx_tests"));
    // The folder gets read and search rights for others so that the unprivileged user can reach
    // the copy. The copy is removed with binDir once this function returns.
    if (!QFile::copy(QCoreApplication::applicationFilePath(), binary) ||
        !QFile::setPermissions(binDir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther)) {
        result.Skipped = QStringLiteral("cannot copy the test binary to %1").arg(binDir.path());
        return result;
    }
    QFile::setPermissions(binary,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()) {
            result.Skipped = QStringLiteral("setpriv (util-linux) is not installed");
            return result;
        }
        const TUnprivilegedUser user = UnprivilegedUser();
        // --clear-groups drops root's supplementary groups along with switching the user and group
        // ids.
        command << setpriv << QStringLiteral("--reuid=%1").arg(user.Uid)
                << QStringLiteral("--regid=%1").arg(user.Gid) << QStringLiteral("--clear-groups")
                << QStringLiteral("--");
    }
    command << binary << QStringLiteral("--child") << name << arguments;
    QProcess process;
    process.start(command.takeFirst(), command);
    if (!process.waitForStarted(30000)) {
        result.Skipped = process.errorString();
        return result;
    }
    process.waitForFinished(120000);
    result.Started = true;
    // A crash or kill yields -1 instead of an exit code.
    result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

}  // namespace orvx::test
