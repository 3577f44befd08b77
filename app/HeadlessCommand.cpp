#include "app/HeadlessCommand.h"

#include <cstdio>
#include <optional>

#include "app/AppOptions.h"
#include "app/HeadlessSchedule.h"
#include "app/PharmacyAccess.h"
#include "db/DMBaseUnit.h"
#include "db/PharmacyDirectory.h"
#include "platform/Errors.h"
#include "replication/DataCheck.h"
#include "replication/ManualTransfer.h"

namespace orvx::app {
namespace {

const char kUsage[] =
    "Usage: ocentral_repl_fixer [--transfer <pharmacy id> | --check <pharmacy id> |\n"
    "                            --schedule]\n"
    "\n"
    "Without arguments the replication manager opens its window.\n"
    "\n"
    "  --transfer <id>  copy the tables listed in the pharmacy's REPL_TABLES into the\n"
    "                   central database, as the window's \"Трансфер\" does, without a\n"
    "                   window. The configuration ocentral_config.ini beside the\n"
    "                   executable names the central database; the pharmacy's\n"
    "                   \"VirtualHost\" and \"Orvx2DBPath\" settings name its database.\n"
    "                   The run's lines go to standard output, progress to standard\n"
    "                   error, start, end and failures to the daily error log.\n"
    "  --check <id>     compare the row counts of those tables with the pharmacy's\n"
    "                   central rows, as the window's \"Проверка\" does; where the\n"
    "                   pharmacy table is empty, its central rows are deleted. A verdict\n"
    "                   line per table goes to standard output.\n"
    "  --schedule       run the scheduled tasks of ocentral_repl_fixer_tasks.ini as the\n"
    "                   window program does, without a window (for a server or a\n"
    "                   service): the pharmacy list comes from the central database,\n"
    "                   starts and outcomes go to the daily error log, and each balloon\n"
    "                   is printed as one line on standard output (\"Репликация: \" and\n"
    "                   its text, line breaks as \" / \"). SIGTERM, SIGINT or SIGHUP\n"
    "                   end it: a running replication stops at its next page, the tasks\n"
    "                   file and the configuration are saved, and the exit code is 0.\n"
    "                   One --schedule per folder. The window program may still start\n"
    "                   beside it and reads the same tasks file: keep only one of the\n"
    "                   two running in a folder with tasks.\n"
    "  --help           show this text.\n"
    "\n"
    "Exit codes: 0 every table was copied (--transfer), or every table is \"ОК\" or was\n"
    "corrected (--check); 1 a table or the run failed, or a mismatch remains; 2 the run\n"
    "could not start (bad arguments, central database unreachable, unknown pharmacy,\n"
    "another --schedule in the same folder).\n";

// The log pane on standard output, the progress on standard error (a line whenever a bar
// moves).
class THeadlessView : public replication::IReplicationView {
public:
    void ShowProgress(const QString& caption, qint64 rowsDone, qint64 rowTotal, qint64 tableIndex,
                      qint64 tableCount) override {
        const int table = replication::ProgressPercent(rowsDone, rowTotal);
        const int overall = replication::ProgressPercent(tableIndex, tableCount);
        if (caption == FCaption && table == FTable && overall == FOverall) {
            return;
        }
        FCaption = caption;
        FTable = table;
        FOverall = overall;
        Print(stderr, QStringLiteral("%1 %2% (%3%)\n").arg(caption).arg(table).arg(overall));
    }
    void AddLogLine(const QString& text) override { Print(stdout, text + QLatin1Char('\n')); }
    void ClearLog() override {}
    void ShowReplTables(const QStringList&) override {}

private:
    QString FCaption;
    int FTable = -1;
    int FOverall = -1;
};

int RunTransfer(db::TDMBase& central, THeadlessView& view,
                const replication::TPharmacyAddress& address) {
    replication::TTransferEngine engine(central, view, OptionsPharmacyOpener());
    const replication::TTransferOutcome outcome = engine.Run(address);
    if (outcome.Refused) {
        return CouldNotStart(outcome.Message);
    }
    if (outcome.RunFailed) {
        Print(stderr, QStringLiteral("Manual Repl Execution failed: see the error log\n"));
    }
    return outcome.Succeeded() ? kHeadlessSucceeded : kHeadlessFailed;
}

int RunCheck(db::TDMBase& central, THeadlessView& view,
             const replication::TPharmacyAddress& address) {
    QStringList tables;
    try {
        tables = replication::LoadReplTables(OptionsPharmacyOpener(), address);
    } catch (const std::exception& e) {
        view.AddLogLine(ExceptionMessage(e));
        return kHeadlessFailed;
    }
    replication::TCheckEngine engine(central, view, OptionsPharmacyOpener());
    const replication::TCheckOutcome outcome = engine.CheckTables(tables, address);
    if (outcome.Refused) {
        return kHeadlessCouldNotStart;  // the refusal is the run's one line
    }
    return outcome.Succeeded() ? kHeadlessSucceeded : kHeadlessFailed;
}

}  // namespace

void Print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, bytes.size(), stream);
    std::fflush(stream);
}

int CouldNotStart(const QString& message) {
    Print(stderr, message + QLatin1Char('\n'));
    return kHeadlessCouldNotStart;
}

bool IsHeadlessCommand(const QStringList& arguments) {
    return !arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"));
}

int RunHeadlessCommand(const QStringList& arguments) {
    if (arguments == QStringList{QStringLiteral("--help")}) {
        Print(stdout, QString::fromUtf8(kUsage));
        return kHeadlessSucceeded;
    }
    if (arguments == QStringList{QStringLiteral("--schedule")}) {
        return RunHeadlessSchedule();
    }
    bool numeric = false;
    const int pharmId = arguments.size() == 2 ? arguments[1].toInt(&numeric) : 0;
    const bool transfer = !arguments.isEmpty() && arguments[0] == QLatin1String("--transfer");
    const bool check = !arguments.isEmpty() && arguments[0] == QLatin1String("--check");
    if (arguments.size() != 2 || !(transfer || check) || !numeric) {
        Print(stderr, QString::fromUtf8(kUsage));
        return kHeadlessCouldNotStart;
    }

    std::optional<TOptionsModule> options;
    try {
        options.emplace(false);  // read, never written by a headless run
    } catch (const std::exception& e) {
        return CouldNotStart(ExceptionMessage(e));
    }
    const db::TCentralSettings settings = CentralSettingsFromOptions();
    db::TDMBase central(&settings);
    if (!central.Connected()) {
        return CouldNotStart(QStringLiteral("Грешка при свързването с БД!\n") +
                             central.LastConnError());
    }
    replication::TPharmacyAddress address;
    try {
        // A pharmacy is a row of PHARMACY (its NAME may be NULL) with a full database folder.
        const db::TPharmacyLocation location = db::TPharmacyDirectory(central).RunLocation(pharmId);
        address = {pharmId, location.VirtualHost, location.Orvx2DBPath, location.VirtualHost,
                   location.Orvx2DBPath};
    } catch (const std::exception& e) {
        return CouldNotStart(ExceptionMessage(e));
    }

    THeadlessView view;
    return transfer ? RunTransfer(central, view, address) : RunCheck(central, view, address);
}

}  // namespace orvx::app
