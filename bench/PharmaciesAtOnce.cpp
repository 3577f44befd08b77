/*
 * Runs many pharmacies' copies into the central table at once, each pharmacy with its own engine,
 * connection and thread, and measures the whole batch. BuildPharmacies creates the pharmacy
 * databases through child processes of this executable. RunPharmaciesAtOnce starts one thread per
 * pharmacy but lets only `atOnce` of them run at a time through a semaphore, then verifies every
 * pharmacy's central rows one by one. ComparePharmaciesAtOnce runs RunPharmaciesAtOnce as a child
 * process for each level in each round and prints medians, or the worst round for failures.
 */
#include "bench/PharmaciesAtOnce.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <cstdio>
#include <semaphore>
#include <thread>
#include <vector>

#include "platform/Errors.h"
#include "replication/ContentVerify.h"

namespace orvx::bench {

namespace {

// One pharmacy's run, on its own thread.
struct TPharmacyRun {
    // Set before the thread starts, from the run's position: element i is pharmacy i + 1.
    int PharmId = 0;
    // Each run records into its own view, so the messages printed on failure belong to that
    // pharmacy alone.
    TRecordingView View;
    // Filled either by the engine, by RunPharmacy when the connection fails, or by the thread's
    // catch.
    replication::TTransferOutcome Outcome;
    replication::TTransferTimings Timings;
    // Measured from before the connection is opened, so it also covers connecting.
    double Seconds = 0;
};

// Without ThroughServer the host is empty; each pharmacy's folder comes from FolderOf.
replication::TPharmacyAddress AddressOf(const TPharmacySet& set, int pharmId) {
    const QString host = set.ThroughServer ? TestHost() : QString();
    return {pharmId, host, set.FolderOf(pharmId), host, set.FolderOf(pharmId)};
}

// Reports a failed connection through the outcome rather than throwing, so one pharmacy's failure
// does not end the others.
void RunPharmacy(const TPharmacySet& set, TPharmacyRun& run) {
    QElapsedTimer clock;
    clock.start();
    const db::TCentralSettings settings = CentralSettings();
    db::TDMBase central(&settings);
    if (!central.Connected()) {
        run.Outcome.RunFailed = true;
        run.Outcome.Message = central.LastConnError();
    } else {
        replication::TTransferEngine engine(central, run.View, PharmacyOpener());
        engine.SetCopyPath(EnginePath(set.Path));
        replication::TTimingsObserver observer;
        engine.SetObserver(&observer);
        run.Outcome = engine.Run(AddressOf(set, run.PharmId));
        run.Timings = observer.Timings();
    }
    // Set on both branches, so even a pharmacy that failed to connect contributes to own_s.
    run.Seconds = clock.nsecsElapsed() / 1e9;
}

}  // namespace

// Folder must end in a separator: with Folder "/tmp/b/" and id 3 the result is "/tmp/b/p3/".
QString TPharmacySet::FolderOf(int pharmId) const {
    return Folder + QStringLiteral("p%1/").arg(pharmId);
}

void BuildPharmacies(const TPharmacySet& set) {
    QElapsedTimer clock;
    clock.start();
    std::printf("building %d pharmacies of %d rows...\n", set.Count, set.Rows);
    std::fflush(stdout);
    for (int pharmId = 1; pharmId <= set.Count; ++pharmId) {
        if (!QDir().mkpath(set.FolderOf(pharmId))) {
            throw EError(QStringLiteral("cannot make the folder ") + set.FolderOf(pharmId));
        }
        // Each pharmacy is built by a fresh run of this same executable with `--build`, the
        // database path, the row count and the id; any nonzero exit status aborts the whole build.
        if (QProcess::execute(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("--build"), set.FolderOf(pharmId) + QStringLiteral("Orvenix.gdb"),
                 QString::number(set.Rows), QString::number(pharmId)}) != 0) {
            throw EError(QStringLiteral("building pharmacy %1 failed").arg(pharmId));
        }
    }
    std::printf("  built in %.1f s\n", clock.nsecsElapsed() / 1e9);
    std::fflush(stdout);
}

TMeasures RunPharmaciesAtOnce(const TPharmacySet& set, int atOnce) {
    const db::TCentralSettings settings = CentralSettings();
    db::TDMBase central(&settings);
    if (!central.Connected()) {
        throw EError(central.LastConnError());
    }
    if (set.OldRows) {
        // The product is taken in qint64: for example, 30 pharmacies of 100000000 rows come to
        // 3e9, which would overflow int.
        RequireOldRows(central, qint64(set.Count) * set.Rows);
    } else {
        CreateCentralTable(central);
    }

    // Sized once before any thread starts and never resized, so the references the threads hold to
    // its elements stay valid.
    std::vector<TPharmacyRun> runs(static_cast<std::size_t>(set.Count));
    // Holds at most atOnce free places; atOnce must be at least 1, or the first acquire below
    // never returns.
    std::counting_semaphore<> places(atOnce);
    const TServerActivity servers(central);
    // RetryCount is read through the class rather than an instance, and only the difference over
    // the batch is kept.
    const qint64 retriesBefore = db::TDMBase::RetryCount();
    const double cpuBefore = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < set.Count; ++i) {
            TPharmacyRun& run = runs[static_cast<std::size_t>(i)];
            run.PharmId = i + 1;
            // Acquired on the starting thread, so a new pharmacy starts only when a running one
            // has released its place; with atOnce 2, pharmacy 3 waits for 1 or 2 to finish.
            places.acquire();
            threads.emplace_back([&set, &run, &places] {
                // The guard releases the place on every exit from the thread, including a caught
                // exception.
                const auto release = qScopeGuard([&places] { places.release(); });
                // Exceptions are turned into the run's outcome, so every thread finishes normally
                // and the others go on.
                try {
                    RunPharmacy(set, run);
                } catch (const std::exception& e) {
                    run.Outcome.RunFailed = true;
                    run.Outcome.Message = ExceptionMessage(e);
                }
            });
        }
    }  // joins every thread
    // The jthreads have been joined when the block closes, so this time covers every pharmacy's
    // copy.
    const double seconds = clock.nsecsElapsed() / 1e9;
    TMeasures measures{
        {QStringLiteral("seconds"), seconds},
        {QStringLiteral("cpu_s"), ProcessCpuSeconds() - cpuBefore},
        {QStringLiteral("rss_mb"), MaxRssMb()},
        {QStringLiteral("retries"), double(db::TDMBase::RetryCount() - retriesBefore)}};
    servers.AddTo(measures, set.ThroughServer);

    double failedTables = 0;
    double readS = 0;
    double textS = 0;
    double writeS = 0;
    double ownS = 0;
    for (const TPharmacyRun& run : runs) {
        if (!run.Outcome.Succeeded()) {
            // A failed run counts at least one table, so a pharmacy that failed before copying any
            // table, such as on connecting, is still counted.
            failedTables += std::max(1, run.Outcome.FailedTables);
            std::fprintf(stderr, "pharmacy %d failed: %s\n%s\n", run.PharmId,
                         qPrintable(run.Outcome.Message), qPrintable(run.View.Lines.join('\n')));
        }
        // These sums add up the pharmacies' own times, so with several at once they can exceed the
        // batch's wall seconds.
        readS += run.Timings.ReadNs / 1e9;
        textS += run.Timings.TextNs / 1e9;
        writeS += (run.Timings.WriteNs - run.Timings.TextNs) / 1e9;
        ownS += run.Seconds;
    }
    measures.insert(QStringLiteral("failed_tables"), failedTables);
    measures.insert(QStringLiteral("read_s"), readS);
    measures.insert(QStringLiteral("text_s"), textS);
    measures.insert(QStringLiteral("write_s"), writeS);
    measures.insert(QStringLiteral("own_s"), ownS);

    // Afterwards, one by one: every pharmacy's central rows against its own.
    clock.start();
    double rows = 0;
    double missing = 0;
    double unequal = 0;
    for (int pharmId = 1; pharmId <= set.Count; ++pharmId) {
        // Runs after all copies and on this one connection; its time goes to verify_s, not to
        // seconds.
        const qint64 arrived = CentralRows(central, pharmId);
        rows += double(arrived);
        // Clamped at zero, so a pharmacy with surplus rows does not offset another's missing ones.
        missing += double(std::max<qint64>(0, set.Rows - arrived));
        // A fresh view per pharmacy keeps the lines printed below to that pharmacy's comparison.
        TRecordingView view;
        replication::TVerifyEngine verify(central, view, PharmacyOpener());
        // The count is compared first, so the content comparison runs only when the counts agree;
        // either failure counts the pharmacy once.
        if (arrived != set.Rows || !verify.Run(AddressOf(set, pharmId)).Equal()) {
            ++unequal;
            std::fprintf(stderr, "pharmacy %d: %lld central rows of %d\n%s\n", pharmId,
                         static_cast<long long>(arrived), set.Rows,
                         qPrintable(view.Lines.join('\n')));
        }
    }
    measures.insert(QStringLiteral("rows"), rows);
    measures.insert(QStringLiteral("missing_rows"), missing);
    measures.insert(QStringLiteral("unequal_pharmacies"), unequal);
    measures.insert(QStringLiteral("verify_s"), clock.nsecsElapsed() / 1e9);
    return measures;
}

bool ComparePharmaciesAtOnce(const TPharmacySet& set, const QList<int>& levels, int rounds) {
    std::printf(
        "%d pharmacies of %d rows (%s) %s, each its own engine, connections, claim and thread; "
        "%d round(s), each number at once in a process of its own, medians of the rounds:\n",
        set.Count, set.Rows, qPrintable(PathName(set.Path)),
        set.OldRows ? "over their own rows (written before, unmeasured)"
                    : "into an empty central table",
        rounds);
    std::fflush(stdout);
    const db::TCentralSettings settings = CentralSettings();
    db::TDMBase central(&settings);
    if (!central.Connected()) {
        throw EError(central.LastConnError());
    }
    // Builds the child's `--pharmacies-run` command line; oldRows is separate from set.OldRows so
    // the prefill can start from an empty table.
    const auto arguments = [&set](int atOnce, bool oldRows) {
        QStringList list{QStringLiteral("--pharmacies-run"),
                         QString::number(atOnce),
                         QString::number(set.Count),
                         QString::number(set.Rows),
                         set.Folder,
                         QStringLiteral("--path"),
                         PathName(set.Path)};
        if (set.ThroughServer) {
            list << QStringLiteral("--server");
        }
        if (oldRows) {
            list << QStringLiteral("--old-rows");
        }
        return list;
    };
    if (set.OldRows) {
        // The prefill uses the largest level for speed; levels must not be empty here, since
        // max_element on an empty list returns its end.
        RunChild(arguments(*std::max_element(levels.begin(), levels.end()), false));
        central.SelectValue(QStringLiteral("ANALYZE TABLE BENCH_ROWS"));
    }
    QList<QList<TMeasures>> runs(levels.size());
    // Unlike ComparePaths, the levels run in the same order every round.
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype l = 0; l < levels.size(); ++l) {
            TMeasures measures = RunChild(arguments(levels[l], set.OldRows));
            // Cores are derived here in the parent from the measures the child returned.
            measures.insert(QStringLiteral("cores"), BusyCores(measures));
            runs[l] << measures;
        }
    }
    const auto median = [&](qsizetype l, const char* key) {
        QList<double> values;
        for (const TMeasures& run : runs[l]) {
            values << run.value(QLatin1String(key));
        }
        return Median(values);
    };
    // Starts from 0, which suits the counts and memory it is used for, none of which is negative.
    const auto worst = [&](qsizetype l, const char* key) {
        double value = 0;
        for (const TMeasures& run : runs[l]) {
            value = std::max(value, run.value(QLatin1String(key)));
        }
        return value;
    };
    std::printf("  %7s %8s %9s %8s %7s %8s %8s %9s %8s %8s %8s %9s\n", "at once", "time s",
                "rows/s", "x one", "failed", "retried", "missing", "unequal", "client", "central",
                "Firebird", "peak RSS");
    std::printf("  %7s %8s %9s %8s %7s %8s %8s %9s %8s %8s %8s %9s\n", "", "", "", "at once",
                "tables", "trans.", "rows", "pharm.", "CPU s", "CPU s", "CPU s", "MB");
    bool sound = true;
    // The baseline is the first level, whatever its value: with levels {1, 4} taking 40 s and 12
    // s, the second row shows 0.30.
    const double oneAtOnce = median(0, "seconds");
    for (qsizetype l = 0; l < levels.size(); ++l) {
        const double seconds = median(l, "seconds");
        // "-" where a server's time is not known (Firebird's embedded is the client's).
        const auto cpu = [&](const char* key) {
            // A negative median means the server's time is unknown, and it prints as "-".
            const double value = median(l, key);
            return value < 0 ? QStringLiteral("-") : QString::number(value, 'f', 1);
        };
        // Rows/s divides the median rows by the median seconds rather than taking a median of
        // per-round rates.
        std::printf("  %7d %8.2f %9s %8.2f %7.0f %8.0f %8.0f %9.0f %8.1f %8s %8s %9.1f\n",
                    levels[l], seconds, qPrintable(Thousands(median(l, "rows") / seconds)),
                    seconds / oneAtOnce, worst(l, "failed_tables"), worst(l, "retries"),
                    worst(l, "missing_rows"), worst(l, "unequal_pharmacies"), median(l, "cpu_s"),
                    qPrintable(cpu("central_cpu_s")), qPrintable(cpu("firebird_cpu_s")),
                    worst(l, "rss_mb"));
        // A single round with a failed table, a missing row or an unequal pharmacy at any level
        // makes the whole comparison report false.
        sound = sound && worst(l, "failed_tables") == 0 && worst(l, "missing_rows") == 0 &&
                worst(l, "unequal_pharmacies") == 0;
    }
    if (rounds > 1) {
        std::printf("  each round, seconds:\n");
        for (qsizetype l = 0; l < levels.size(); ++l) {
            QStringList items;
            for (const TMeasures& run : runs[l]) {
                items << QString::number(run.value(QStringLiteral("seconds")), 'f', 2);
            }
            std::printf("    %d at once: %s\n", levels[l],
                        qPrintable(items.join(QStringLiteral(", "))));
        }
    }
    std::printf("  where the time went (medians, summed over the pharmacies):\n");
    for (qsizetype l = 0; l < levels.size(); ++l) {
        std::printf(
            "    %d at once: each pharmacy %.2f s on average; read %.2f s, texts %.2f s, writes "
            "%.2f s; cores busy %.2f (this side and the servers); central row lock waits %.0f "
            "(%.1f s); check afterwards %.1f s\n",
            levels[l], median(l, "own_s") / set.Count, median(l, "read_s"), median(l, "text_s"),
            median(l, "write_s"), median(l, "cores"), median(l, "lock_waits"),
            median(l, "lock_wait_s"), median(l, "verify_s"));
    }
    // The note names the baseline level through levels.value(0), the same level whose median time
    // the ratios divide by.
    std::printf(
        "  x one at a time: the time over that of %d at once; failed tables, retried "
        "transactions, missing rows and unequal pharmacies: the worst round (a page that fails "
        "fails its table; every pharmacy's central rows are counted and compared with its own "
        "by --verify's comparison after each run)\n",
        levels.value(0));
    std::fflush(stdout);
    return sound;
}

}  // namespace orvx::bench
