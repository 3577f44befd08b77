#pragma once

#include <QString>
#include <QStringList>

namespace orvx::app {

// What the program was started to do.
enum class TCommand {
    Window,
    Help,
    Version,
    Transfer,
    Check,
    Verify,
    Sync,
    Schedule,
    Status,
    Invalid
};

struct TCommandLine {
    TCommand Command = TCommand::Window;
    int PharmacyId = 0;  // of --transfer, --check, --verify and --sync (the first one)
    QString Error;       // one line: what is wrong with the arguments (Invalid)
    // Every pharmacy of --transfer and --sync, which take a list ("1,2,3").
    QList<int> PharmacyIds;
};

// The arguments without the program name: none opens the window; "-h"/"--help",
// "-V"/"--version", "--transfer <id>[,<id>...]", "--check <id>", "--verify <id>", "--sync <id>",
// "--schedule" or "--status" alone (--sync also takes a list); anything else is Invalid, so that a
// mistyped option never opens the window.
TCommandLine ParseCommandLine(const QStringList& arguments);

// The one line of usage, printed after an argument error.
QString UsageLine();
// The whole text of --help.
QString HelpText();

}  // namespace orvx::app
