#pragma once

#include <QString>
#include <QStringList>

namespace orvx::test {

// A part of a test that must run in a process of its own, as an unprivileged user (the
// tests themselves run as root in CI). The test binary runs a registered routine instead of
// the tests when it is started as "orvx_tests --child <name> <arguments>".
using TChildRoutine = int (*)(const QStringList& arguments);

struct TChildRoutineRegistration {
    TChildRoutineRegistration(const char* name, TChildRoutine routine);
};

// For TestMain: the routine's exit code when the arguments ask for one, else -1.
int RunChildRoutineIfAsked(int argc, char** argv);

struct TChildResult {
    bool Started = false;
    QString Skipped;  // why the routine could not be run as an unprivileged user
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// The unprivileged user the routine runs as: "nobody" when the tests run as root, else the
// current user.
struct TUnprivilegedUser {
    uint Uid;
    uint Gid;
};
TUnprivilegedUser UnprivilegedUser();

// Runs the routine of a copy of this binary as UnprivilegedUser() (through setpriv when
// the tests run as root) and waits for it.
TChildResult RunChildUnprivileged(const QString& name, const QStringList& arguments);

}  // namespace orvx::test
