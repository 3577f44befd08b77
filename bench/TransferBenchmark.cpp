// Throughput of the manual transfer: builds a pharmacy table of N rows (mixed types,
// Cyrillic text) in a Firebird database, copies it into the central test database with the
// transfer engine and prints rows per second of the whole copy and of its read (pharmacy)
// and write (central) halves, and the peak memory of the copy. --row-path copies the same
// table a second time with one transaction per row (the way before page writes) for the
// ratio. --compare then times, on the same table, a comparison of contents (--verify) of the
// unchanged table, a sync (--sync) of the unchanged table, and a sync after 1 % of the rows
// were changed in the pharmacy, each beside the full transfer, with the rows and statements
// each sync wrote centrally.
//
//   transfer_benchmark [rows] [--server] [--row-path] [--compare]
//
// The private test servers must run (scripts/benchmark.sh starts them); ORVX_TEST_HOST
// names their address (default 127.0.0.1).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "platform/Errors.h"
#include "replication/ContentVerify.h"
#include "replication/TransferEngine.h"

using namespace orvx;

namespace {

class TQuietView : public replication::IReplicationView {
public:
    void ShowProgress(const QString&, qint64, qint64, qint64, qint64) override {}
    void AddLogLine(const QString& text) override { Lines << text; }
    void ClearLog() override {}
    void ShowReplTables(const QStringList&) override {}
    QStringList Lines;
};

QString TestHost() {
    const QString host = qEnvironmentVariable("ORVX_TEST_HOST");
    return host.isEmpty() ? QStringLiteral("127.0.0.1") : host;
}

void BuildPharmacy(const QString& databaseName, int rows) {
    db::TFBDM::CreateDatabase(databaseName);
    db::TFBDM pharmacy(databaseName);
    if (!pharmacy.Connected()) {
        throw EError(pharmacy.LastConnError());
    }
    pharmacy.ExecSQL(QStringLiteral("CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))"));
    pharmacy.ExecSQL(QStringLiteral(
        "CREATE TABLE BENCH_ROWS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60), "
        "PRICE NUMERIC(9,2), QTY SMALLINT, WEIGHT DOUBLE PRECISION, SOLD TIMESTAMP, DAY_ DATE, "
        "NOTE VARCHAR(120))"));
    pharmacy.CommitRetaining();
    pharmacy.ExecSQL(QStringLiteral("INSERT INTO REPL_TABLES VALUES ('BENCH_ROWS')"));
    pharmacy.ExecSQL(
        QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                       "INSERT INTO BENCH_ROWS VALUES (:I, 'Аспирин „Здраве“ ' || :I, "
                       ":I * 0.25, MOD(:I, 100), :I / 7.0, DATEADD(:I SECOND TO TIMESTAMP "
                       "'2024-01-01 08:00:00'), DATEADD(MOD(:I, 365) DAY TO DATE '2024-01-01'), "
                       "IIF(MOD(:I, 3) = 0, NULL, 'Бележка O''Neil\\ ' || :I)); I = I + 1; END END")
            .arg(rows));
    pharmacy.CommitRetaining();
}

double MaxRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

QString LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2)
                                          : QStringLiteral("?");
}

struct TResult {
    qint64 Rows = 0;
    double Seconds = 0;
    replication::TTransferTimings Timings;
};

TResult Transfer(db::TDMBase& central, const replication::TPharmacyOpener& opener,
                 const replication::TPharmacyAddress& address, bool rowPath) {
    central.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS BENCH_ROWS"));
    central.ExecSQL(QStringLiteral(
        "CREATE TABLE BENCH_ROWS (ID INT, NAME VARCHAR(60), PRICE DECIMAL(9,2), QTY SMALLINT, "
        "WEIGHT DOUBLE, SOLD DATETIME, DAY_ DATE, NOTE VARCHAR(120), PHARM_ID INT, "
        "PRIMARY KEY (ID, PHARM_ID)) CHARACTER SET cp1251"));
    TQuietView view;
    replication::TTransferEngine engine(central, view, opener);
    engine.UseRowPath(rowPath);
    replication::TTimingsObserver timings;
    engine.SetObserver(&timings);
    QElapsedTimer clock;
    clock.start();
    const QStringList tables = replication::LoadReplTables(opener, address);
    const int failed = engine.TransferTables(tables, address);
    TResult result{0, clock.nsecsElapsed() / 1e9, timings.Timings()};
    if (failed != 0) {
        throw EError(view.Lines.join('\n'));
    }
    result.Rows =
        central.SelectValue(QStringLiteral("SELECT COUNT(*) FROM BENCH_ROWS")).toLongLong();
    return result;
}

// The statements of this central session so far that wrote rows.
qint64 WritingStatements(db::TDMBase& central) {
    return central
        .SelectValue(QStringLiteral(
            "SELECT SUM(VARIABLE_VALUE) FROM information_schema.SESSION_STATUS WHERE "
            "VARIABLE_NAME IN ('COM_INSERT', 'COM_INSERT_SELECT', 'COM_DELETE', "
            "'COM_DELETE_MULTI', 'COM_UPDATE', 'COM_UPDATE_MULTI', 'COM_REPLACE', "
            "'COM_REPLACE_SELECT', 'COM_LOAD')"))
        .toLongLong();
}

struct TCompareResult {
    double Seconds = 0;
    qint64 RowsWritten = 0;
    qint64 Statements = 0;
    QStringList Lines;
};

// A sync of the table as it stands (no table is dropped).
TCompareResult Sync(db::TDMBase& central, const replication::TPharmacyOpener& opener,
                    const replication::TPharmacyAddress& address) {
    TQuietView view;
    replication::TTransferEngine engine(central, view, opener);
    engine.SetChangedRowsOnly(true);
    replication::TTimingsObserver timings;
    engine.SetObserver(&timings);
    const qint64 before = WritingStatements(central);
    QElapsedTimer clock;
    clock.start();
    const QStringList tables = replication::LoadReplTables(opener, address);
    const int failed = engine.TransferTables(tables, address);
    TCompareResult result{clock.nsecsElapsed() / 1e9, timings.Timings().Rows, 0, view.Lines};
    result.Statements = WritingStatements(central) - before;
    if (failed != 0) {
        throw EError(view.Lines.join('\n'));
    }
    return result;
}

TCompareResult Verify(db::TDMBase& central, const replication::TPharmacyOpener& opener,
                      const replication::TPharmacyAddress& address) {
    TQuietView view;
    replication::TVerifyEngine engine(central, view, opener);
    const qint64 before = WritingStatements(central);
    QElapsedTimer clock;
    clock.start();
    const bool equal = engine.Run(address).Equal();
    TCompareResult result{clock.nsecsElapsed() / 1e9, 0, 0, view.Lines};
    result.Statements = WritingStatements(central) - before;
    if (!equal) {
        throw EError(view.Lines.join('\n'));
    }
    return result;
}

void PrintCompared(const char* what, const TCompareResult& r, double transferSeconds) {
    std::printf("  %-34s %6.2f s  %5.1f %% of the transfer", what, r.Seconds,
                100.0 * r.Seconds / transferSeconds);
    if (r.RowsWritten > 0 || r.Statements > 0 || QByteArray(what).startsWith("sync")) {
        std::printf("; %lld rows written, %lld writing statements",
                    static_cast<long long>(r.RowsWritten), static_cast<long long>(r.Statements));
    }
    std::printf("\n");
    std::fflush(stdout);
}

void Print(const char* path, const TResult& r) {
    std::printf("%s: %lld rows\n", path, static_cast<long long>(r.Rows));
    std::printf("  whole transfer: %8.0f rows/s (%.2f s)\n", r.Rows / r.Seconds, r.Seconds);
    std::printf("  read half:      %8.0f rows/s (%.2f s)\n", r.Rows / (r.Timings.ReadNs / 1e9),
                r.Timings.ReadNs / 1e9);
    std::printf("  write half:     %8.0f rows/s (%.2f s, of which %.2f s value texts)\n",
                r.Rows / (r.Timings.WriteNs / 1e9), r.Timings.WriteNs / 1e9,
                r.Timings.TextNs / 1e9);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 3 && arguments[0] == QLatin1String("--build")) {
        // In a process of its own, so that the peak memory below is the transfer's.
        try {
            BuildPharmacy(arguments[1], arguments[2].toInt());
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "building the pharmacy failed: %s\n", e.what());
            return 1;
        }
    }
    const bool throughServer = arguments.contains(QStringLiteral("--server"));
    const bool rowPath = arguments.contains(QStringLiteral("--row-path"));
    const bool compare = arguments.contains(QStringLiteral("--compare"));
    int rows = 100000;
    for (const QString& argument : arguments) {
        if (!argument.startsWith(QLatin1String("--"))) {
            rows = argument.toInt();
        }
    }
    try {
        QTemporaryDir folder;
        const QString localName = folder.path() + QStringLiteral("/Orvenix.gdb");
        std::printf("building a pharmacy table of %d rows...\n", rows);
        std::fflush(stdout);
        if (QProcess::execute(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--build"), localName, QString::number(rows)}) != 0) {
            return 1;
        }
        const QString server = TestHost();
        const db::TCentralSettings settings{server, QStringLiteral("WebDivaraUser"),
                                            QStringLiteral("PineCobaltRiverOx"),
                                            QStringLiteral("WebDivarzArudeze")};
        db::TDMBase central(&settings);
        if (!central.Connected()) {
            throw EError(central.LastConnError());
        }
        const QString host = throughServer ? server : QString();
        const replication::TPharmacyOpener opener = [](const QString& h, const QString& f) {
            return std::make_unique<db::TFBDM>((h.isEmpty() ? QString() : h + ':') + f +
                                               QStringLiteral("Orvenix.gdb"));
        };
        const replication::TPharmacyAddress address{1, host, folder.path() + '/', host,
                                                    folder.path() + '/'};
        std::printf(
            "pharmacy %s; central %s, innodb_flush_log_at_trx_commit=%s; %d cores, "
            "load average %s at the start\n",
            throughServer ? "through the server" : "embedded", qPrintable(server),
            qPrintable(
                central
                    .SelectValue(QStringLiteral("SELECT @@GLOBAL.innodb_flush_log_at_trx_commit"))
                    .toString()),
            QThread::idealThreadCount(), qPrintable(LoadAverage()));
        const double rssBefore = MaxRssMb();
        const TResult pages = Transfer(central, opener, address, false);
        const double rssPages = MaxRssMb();
        Print("page writes", pages);
        std::printf("  peak memory:    %8.1f MB (max RSS; %.1f MB before the copy)\n", rssPages,
                    rssBefore);
        bool whole = pages.Rows == rows;
        if (compare) {
            // Beside the full transfer, on the table it left.
            std::printf("comparison of contents and sync, on the same %d rows:\n", rows);
            PrintCompared("verify, unchanged", Verify(central, opener, address), pages.Seconds);
            std::printf("  peak memory:    %8.1f MB (max RSS)\n", MaxRssMb());
            const TCompareResult unchanged = Sync(central, opener, address);
            PrintCompared("sync, unchanged", unchanged, pages.Seconds);
            whole = whole && unchanged.RowsWritten == 0 && unchanged.Statements == 0;
            {
                const auto pharmacy = opener(host, folder.path() + '/');
                pharmacy->ExecSQL(QStringLiteral(
                    "UPDATE BENCH_ROWS SET NOTE = 'Променена ' || ID, PRICE = PRICE + 1 WHERE "
                    "MOD(ID, 100) = 0"));
                pharmacy->CommitRetaining();
            }
            {
                // The old versions of the changed rows are collected by the next read, as
                // the pharmacy's own work during a day collects them: not in the time below.
                const auto pharmacy = opener(host, folder.path() + '/');
                QElapsedTimer clock;
                clock.start();
                pharmacy->GetRecordCount(QStringLiteral("BENCH_ROWS"));
                std::printf("  (the pharmacy's first count after the change: %.2f s)\n",
                            clock.nsecsElapsed() / 1e9);
            }
            const TCompareResult changed = Sync(central, opener, address);
            PrintCompared("sync, 1 % of the rows changed", changed, pages.Seconds);
            whole = whole && changed.RowsWritten == rows / 100;
            PrintCompared("verify after the sync", Verify(central, opener, address), pages.Seconds);
            std::printf("  peak memory:    %8.1f MB (max RSS)\n", MaxRssMb());
        }
        if (rowPath) {
            const TResult single = Transfer(central, opener, address, true);
            Print("row path (a transaction per row)", single);
            std::printf("page writes / row path: %.1f x\n",
                        (pages.Rows / pages.Seconds) / (single.Rows / single.Seconds));
            whole = whole && single.Rows == rows;
        }
        std::printf("load average %s at the end\n", qPrintable(LoadAverage()));
        return whole ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
