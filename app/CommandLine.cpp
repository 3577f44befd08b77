/*
 * Turns the argument list, without the program name, into a TCommandLine. The first argument alone
 * picks the command. Commands that take an id consume exactly one more argument, which --transfer
 * and --sync may split on commas. Any further argument makes the whole line Invalid. Every error
 * becomes an Invalid result carrying a one-line message rather than an exception. The file also
 * holds the usage line and the help text printed verbatim by the console commands.
 */
#include "app/CommandLine.h"

namespace orvx::app {
namespace {

// PharmacyId stays 0 and PharmacyIds stays empty on every error.
TCommandLine Invalid(const QString& error) {
    return {TCommand::Invalid, 0, error, {}};
}

// Wraps the text in low and high double quotation marks for the error messages.
QString Quoted(const QString& text) {
    return QStringLiteral("„") + text + QStringLiteral("“");
}

}  // namespace

TCommandLine ParseCommandLine(const QStringList& arguments) {
    // No arguments yields the default result, whose Command is Window.
    if (arguments.isEmpty()) {
        return {};
    }
    const QString& first = arguments.first();
    TCommand command = TCommand::Invalid;
    bool takesId = false;
    // Options match exactly and case-sensitively, so "--Transfer" falls through to the
    // unknown-option branch.
    if (first == QLatin1String("-h") || first == QLatin1String("--help")) {
        command = TCommand::Help;
    } else if (first == QLatin1String("-V") || first == QLatin1String("--version")) {
        command = TCommand::Version;
    } else if (first == QLatin1String("--schedule")) {
        command = TCommand::Schedule;
    } else if (first == QLatin1String("--status")) {
        command = TCommand::Status;
    } else if (first == QLatin1String("--transfer")) {
        command = TCommand::Transfer;
        takesId = true;
    } else if (first == QLatin1String("--check")) {
        command = TCommand::Check;
        takesId = true;
    } else if (first == QLatin1String("--verify")) {
        command = TCommand::Verify;
        takesId = true;
    } else if (first == QLatin1String("--sync")) {
        command = TCommand::Sync;
        takesId = true;
    } else if (first.startsWith(QLatin1Char('-'))) {
        return Invalid(QStringLiteral("непозната опция ") + Quoted(first));
    } else {
        return Invalid(QStringLiteral("неочакван аргумент ") + Quoted(first));
    }
    QList<int> pharmacyIds;
    qsizetype used = 1;
    if (takesId) {
        // A command that takes an id but is given none is rejected here, naming the option.
        if (arguments.size() < 2) {
            return Invalid(first + QStringLiteral(" изисква номер на аптека"));
        }
        // --check and --verify take the second argument whole, so "1,2" there fails as not a
        // number.
        const bool takesList = command == TCommand::Transfer || command == TCommand::Sync;
        const QStringList items =
            takesList ? arguments[1].split(QLatin1Char(',')) : QStringList{arguments[1]};
        for (const QString& item : items) {
            bool numeric = false;
            // Splitting "1,,2" or "1," yields an empty item, which fails this conversion. No range
            // check is made, so 0 or a negative number passes.
            const int pharmacyId = item.toInt(&numeric);
            if (!numeric) {
                return Invalid(Quoted(item) + QStringLiteral(" не е номер на аптека"));
            }
            // For example, "3,5,3" is rejected, naming pharmacy 3.
            if (pharmacyIds.contains(pharmacyId)) {
                return Invalid(QStringLiteral("аптека %1 е дадена два пъти").arg(pharmacyId));
            }
            pharmacyIds << pharmacyId;
        }
        // The command and its id argument have been consumed.
        used = 2;
    }
    // For example, "--status x" leaves "x" extra at index 1, and "--check 7 8" leaves "8" extra at
    // index 2.
    if (arguments.size() > used) {
        return Invalid(QStringLiteral("излишен аргумент ") + Quoted(arguments[used]));
    }
    // PharmacyId is the first listed id, or 0 for commands without one, because value(0) on an
    // empty list gives 0.
    return {command, pharmacyIds.value(0), QString(), pharmacyIds};
}

// One line, printed by the argument-error path after the error itself.
QString UsageLine() {
    return QStringLiteral(
        "Usage: ocentral_repl_fixer [--transfer <pharmacy id>[,<id>...] | --check <pharmacy id> | "
        "--verify <pharmacy id> | --sync <pharmacy id>[,<id>...] | --schedule | --status | "
        "--help | --version]");
}

// The raw string starts with a line break, so a blank line separates the usage line from the text.
// Keep the text in step with the parser above when options change.
QString HelpText() {
    return UsageLine() + QStringLiteral(R"(

Without arguments the replication manager opens its window.

  --transfer <id>  copy the tables listed in the pharmacy's REPL_TABLES into the
                   central database, as the window's "Трансфер" does, without a
                   window. The configuration ocentral_config.ini names the central
                   database; the pharmacy's "VirtualHost" and "Orvx2DBPath"
                   settings name its database. The run's lines go to standard
                   output, progress and the reason of a failure to standard error,
                   start, end and failures to the daily error log.
  --transfer <id>,<id>,...
                   the same for several pharmacies, [Main] ParallelPharmacies of
                   them at once (1 by default: one after the other). Each
                   pharmacy's lines are printed together, under "Аптека <id>:",
                   when it has ended; the exit code is the worst of theirs. --sync
                   takes a list as well.
  --check <id>     compare the row counts of those tables with the pharmacy's
                   central rows, as the window's "Проверка" does; where the
                   pharmacy table is empty, its central rows are deleted. A verdict
                   line per table goes to standard output.
  --verify <id>    compare the contents of those tables with the pharmacy's central
                   rows, row by row and value by value as --transfer would write
                   them; nothing is written anywhere. One line per table on
                   standard output: "Сравнение... T -> ОК" with the number of
                   rows, or the numbers of rows missing centrally, extra
                   centrally and different, with the first 10 IDs of each kind
                   (and the first column that differs); a table without ID is
                   compared as a multiset of rows.
  --sync <id>      end in exactly what --transfer ends in, with the same lines,
                   but write only the rows that are missing or differ centrally
                   and delete the extra ones; a table without ID is rewritten
                   whole when it differs at all. [Main] SyncChangedRowsOnly=1 makes
                   the window's "Трансфер" and the scheduled runs work this way.
  --schedule       run the scheduled tasks of ocentral_repl_fixer_tasks.ini as the
                   window program does, without a window (for a server or a
                   service): the pharmacy list comes from the central database,
                   starts and outcomes go to the daily error log, and each balloon
                   is printed as one line on standard output ("Репликация: " and
                   its text, line breaks as " / "). A line on standard error says
                   how many tasks were read and which is due next, another one
                   when the schedule stops. A task whose minute passes during
                   another run starts when that run ends; a pharmacy that fails
                   because a server could not be reached is tried again every 5
                   minutes, at most 3 more times; each task's run ends with a
                   summary line. The tasks file is read again when it changes and
                   never written; of the configuration only the address of the
                   pharmacy opened last is written, into the file as it is then.
                   SIGTERM, SIGINT or SIGHUP end it: a running replication stops
                   at once, and the exit code is 0. One --schedule per folder.
                   The window program may still start beside it and reads the
                   same tasks file: keep only one of the two running in a folder
                   with tasks.
  --status         print the last scheduled run of every pharmacy (its start,
                   end, outcome, rows and message) from
                   ocentral_repl_fixer_status.json; exit code 1 when the last run
                   of any pharmacy failed.
  -h, --help       show this text.
  -V, --version    show the program's name, version and commit.

Files: ocentral_config.ini (section [Main]), the tasks file and the daily logs sit
beside the executable, or in the folder that the environment variable OCENTRAL_DIR
names (the service keeps them in /var/lib/ocentral). The headless commands need
the configuration file; a missing one is reported with its full path.

Exit codes: 0 every table was copied (--transfer, --sync), every table is "ОК" or
was corrected (--check), every table is equal (--verify), or no pharmacy's last
scheduled run failed (--status); 1 a table or the run failed, a mismatch remains, a
table differs, or a pharmacy's last scheduled run failed (--status); 2 the run
could not start (bad arguments, configuration missing or unreadable, central
database unreachable, unknown pharmacy, another --schedule in the same folder).
)");
}

}  // namespace orvx::app
