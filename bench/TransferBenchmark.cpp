// Throughput of the manual transfer: builds a pharmacy table of N rows (mixed types,
// Cyrillic text) in a Firebird database and copies it into the central test database with the
// transfer engine each way its pages can travel -- sequential, overlapped, overlapped with two
// writers -- and beside them the write floor (the same central statements alone, on one
// connection), each in a process of its own and --rounds times in turn: rows per second, the
// ratio to the write floor, where the time went and the peak memory of each. --row-path copies
// the same table once more with one transaction per row (the way before page writes) for the
// ratio. --compare then times, on the same table, a comparison of contents (--verify) of the
// unchanged table, a sync (--sync) of the unchanged table, and a sync after 1 % of the rows
// were changed in the pharmacy, each beside the full transfer, with the rows and statements
// each sync wrote centrally.
//
//   transfer_benchmark [rows] [--server] [--rounds N] [--row-path] [--compare]
//
// --pharmacies N builds N pharmacies of `rows` rows (default 100000) and copies them one at a
// time, then several at once (--parallel, default 1,2,4), each pharmacy its own engine,
// connections and thread as the program runs them; --path chooses the engine's copy path
// (sequential, overlapped, two-writers, the default):
//
//   transfer_benchmark --pharmacies N [--parallel 1,2,4] [rows] [--server] [--rounds N]
//                      [--path P]
//
// The private test servers must run (scripts/benchmark.sh starts them); ORVX_TEST_HOST
// names their address (default 127.0.0.1); ORVX_BENCH_CENTRAL_PID and ORVX_BENCH_FIREBIRD_PID
// name the servers' processes for their processor time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <optional>

#include "bench/BenchSupport.h"
#include "bench/CopyPaths.h"
#include "bench/PharmaciesAtOnce.h"
#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "platform/Errors.h"
#include "replication/ContentVerify.h"
#include "replication/TransferEngine.h"

using namespace orvx;
using bench::TRecordingView;

namespace {

struct TResult {
    qint64 Rows = 0;
    double Seconds = 0;
    replication::TTransferTimings Timings;
};

// The table copied once more with a transaction per row, in this process.
TResult RowPathTransfer(db::TDMBase& central, const replication::TPharmacyOpener& opener,
                        const replication::TPharmacyAddress& address) {
    bench::CreateCentralTable(central);
    TRecordingView view;
    replication::TTransferEngine engine(central, view, opener);
    engine.UseRowPath(true);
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
    result.Rows = bench::CentralRows(central, address.PharmId);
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
    TRecordingView view;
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
    TRecordingView view;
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

// The command line; raises EError with what is wrong.
struct TOptions {
    int Rows = 100000;
    bool ThroughServer = false;
    bool RowPath = false;
    bool Compare = false;
    bool OldRows = false;
    int Rounds = 1;
    int Pharmacies = 0;  // copies of several pharmacies at once instead of the copy paths
    QList<int> AtOnce{1, 2, 4};
    bench::TPathKind Path = bench::TPathKind::TwoWriters;
};

int PositiveNumber(const QString& text, const QString& what) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value <= 0) {
        throw EError(QStringLiteral("%1 must be a positive number, not \"%2\"").arg(what, text));
    }
    return value;
}

TOptions ParseOptions(const QStringList& arguments) {
    TOptions options;
    bool pathGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= arguments.size()) {
                throw EError(argument + QStringLiteral(" needs a value"));
            }
            return arguments[++i];
        };
        if (argument == QLatin1String("--server")) {
            options.ThroughServer = true;
        } else if (argument == QLatin1String("--row-path")) {
            options.RowPath = true;
        } else if (argument == QLatin1String("--compare")) {
            options.Compare = true;
        } else if (argument == QLatin1String("--old-rows")) {
            options.OldRows = true;
        } else if (argument == QLatin1String("--rounds")) {
            options.Rounds = PositiveNumber(value(), argument);
        } else if (argument == QLatin1String("--pharmacies")) {
            options.Pharmacies = PositiveNumber(value(), argument);
        } else if (argument == QLatin1String("--parallel")) {
            options.AtOnce.clear();
            for (const QString& item : value().split(',')) {
                options.AtOnce << PositiveNumber(item.trimmed(), argument);
            }
        } else if (argument == QLatin1String("--path")) {
            const QString name = value();
            const std::optional<bench::TPathKind> path = bench::PathByName(name);
            if (!path || *path == bench::TPathKind::Floor) {
                throw EError(
                    QStringLiteral("--path is sequential, overlapped or two-writers, not \"%1\"")
                        .arg(name));
            }
            options.Path = *path;
            pathGiven = true;
        } else if (!argument.startsWith(QLatin1String("--"))) {
            options.Rows = PositiveNumber(argument, QStringLiteral("the row count"));
        } else {
            throw EError(QStringLiteral("unknown option ") + argument);
        }
    }
    if (options.Pharmacies == 0 && pathGiven) {
        throw EError(
            QStringLiteral("--path goes with --pharmacies (the copy paths are all measured "
                           "without it)"));
    }
    if (options.Pharmacies > 0 && (options.RowPath || options.Compare)) {
        throw EError(QStringLiteral("--pharmacies goes without --row-path and --compare"));
    }
    return options;
}

// The measurements each child process makes (see BenchSupport.h's RunChild).
int RunChildMeasurement(const QStringList& arguments) {
    try {
        if (arguments[0] == QLatin1String("--build") &&
            (arguments.size() == 3 || arguments.size() == 4)) {
            bench::BuildPharmacy(arguments[1], arguments[2].toInt(), arguments.value(3).toInt());
            return 0;
        }
        if (arguments[0] == QLatin1String("--measure-path") && arguments.size() >= 4) {
            const std::optional<bench::TPathKind> kind = bench::PathByName(arguments[1]);
            if (!kind) {
                throw EError(QStringLiteral("no path ") + arguments[1]);
            }
            const bench::TBenchPharmacy pharmacy{arguments[2], arguments[3].toInt(),
                                                 arguments.contains(QStringLiteral("--server")),
                                                 arguments.contains(QStringLiteral("--old-rows"))};
            bench::PrintMeasures(bench::MeasurePath(*kind, pharmacy));
            return 0;
        }
        if (arguments[0] == QLatin1String("--pharmacies-run") && arguments.size() >= 5) {
            const TOptions options = ParseOptions(
                QStringList{QStringLiteral("--pharmacies"), arguments[2]} + arguments.mid(5));
            const bench::TPharmacySet set{arguments[4],         arguments[2].toInt(),
                                          arguments[3].toInt(), options.ThroughServer,
                                          options.Path,         options.OldRows};
            bench::PrintMeasures(bench::RunPharmaciesAtOnce(set, arguments[1].toInt()));
            return 0;
        }
        throw EError(QStringLiteral("unknown measurement ") + arguments.join(' '));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(arguments[0]),
                     qPrintable(arguments.mid(1).join(' ')), qPrintable(ExceptionMessage(e)));
        return 1;
    }
}

void PrintSetting(db::TDMBase& central, bool throughServer) {
    std::printf(
        "pharmacy %s; central %s, innodb_flush_log_at_trx_commit=%s; %d cores, "
        "load average %s at the start\n",
        throughServer ? "through the server" : "embedded", qPrintable(bench::TestHost()),
        qPrintable(
            central.SelectValue(QStringLiteral("SELECT @@GLOBAL.innodb_flush_log_at_trx_commit"))
                .toString()),
        QThread::idealThreadCount(), qPrintable(bench::LoadAverage()));
    std::fflush(stdout);
}

int RunPharmacies(const TOptions& options, db::TDMBase& central) {
    QTemporaryDir folder;
    const bench::TPharmacySet set{folder.path() + '/',   options.Pharmacies, options.Rows,
                                  options.ThroughServer, options.Path,       options.OldRows};
    bench::BuildPharmacies(set);
    PrintSetting(central, options.ThroughServer);
    const bool sound = bench::ComparePharmaciesAtOnce(set, options.AtOnce, options.Rounds);
    std::printf("load average %s at the end\n", qPrintable(bench::LoadAverage()));
    return sound ? 0 : 1;
}

int RunTransfer(const TOptions& options, db::TDMBase& central) {
    const int rows = options.Rows;
    QTemporaryDir folder;
    const QString localName = folder.path() + QStringLiteral("/Orvenix.gdb");
    std::printf("building a pharmacy table of %d rows...\n", rows);
    std::fflush(stdout);
    if (QProcess::execute(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--build"), localName, QString::number(rows)}) != 0) {
        return 1;
    }
    const QString host = options.ThroughServer ? bench::TestHost() : QString();
    const replication::TPharmacyOpener opener = bench::PharmacyOpener();
    const replication::TPharmacyAddress address{1, host, folder.path() + '/', host,
                                                folder.path() + '/'};
    PrintSetting(central, options.ThroughServer);
    const double pagesSeconds = bench::ComparePaths(
        {folder.path() + '/', rows, options.ThroughServer, options.OldRows}, options.Rounds);
    bool whole = true;
    if (options.Compare) {
        // Beside the full transfer, on the table it left.
        std::printf(
            "comparison of contents and sync, on the same %d rows (beside the median "
            "transfer with two writers):\n",
            rows);
        PrintCompared("verify, unchanged", Verify(central, opener, address), pagesSeconds);
        std::printf("  peak memory:    %8.1f MB (max RSS)\n", bench::MaxRssMb());
        const TCompareResult unchanged = Sync(central, opener, address);
        PrintCompared("sync, unchanged", unchanged, pagesSeconds);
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
        PrintCompared("sync, 1 % of the rows changed", changed, pagesSeconds);
        whole = whole && changed.RowsWritten == rows / 100;
        PrintCompared("verify after the sync", Verify(central, opener, address), pagesSeconds);
        std::printf("  peak memory:    %8.1f MB (max RSS)\n", bench::MaxRssMb());
    }
    if (options.RowPath) {
        const TResult single = RowPathTransfer(central, opener, address);
        Print("row path (a transaction per row)", single);
        std::printf("page writes (two writers) / row path: %.1f x\n",
                    (rows / pagesSeconds) / (single.Rows / single.Seconds));
        whole = whole && single.Rows == rows;
    }
    std::printf("load average %s at the end\n", qPrintable(bench::LoadAverage()));
    return whole ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty() && (arguments[0] == QLatin1String("--build") ||
                                 arguments[0] == QLatin1String("--measure-path") ||
                                 arguments[0] == QLatin1String("--pharmacies-run"))) {
        return RunChildMeasurement(arguments);
    }
    try {
        const TOptions options = ParseOptions(arguments);
        const db::TCentralSettings settings = bench::CentralSettings();
        db::TDMBase central(&settings);
        if (!central.Connected()) {
            throw EError(central.LastConnError());
        }
        return options.Pharmacies > 0 ? RunPharmacies(options, central)
                                      : RunTransfer(options, central);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(ExceptionMessage(e)));
        return 1;
    }
}
