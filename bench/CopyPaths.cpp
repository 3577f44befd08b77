/*
 * Measures one pharmacy table's copy into the central table by each copy path, and by a write
 * floor that times only the central page writes. ComparePaths runs every kind as a child process
 * with `--measure-path`, in a rotated order each round, and collects one TMeasures per run. After
 * each round it derives rows/s, the ratio to that round's floor and busy cores, then prints
 * medians per kind. In the child, MeasurePath sends the floor to Floor and the engine's paths to
 * Transfer, and rejects any run whose central row count differs from the pharmacy's.
 */
#include "bench/CopyPaths.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <cstdio>
#include <vector>

#include "db/FBSnapshot.h"
#include "db/FBTableRows.h"
#include "platform/Errors.h"
#include "replication/CentralTableWriter.h"
#include "replication/PageWriters.h"
#include "replication/TableNames.h"

namespace orvx::bench {

namespace {

// Every measurement copies as pharmacy 1, and the central rows are counted for that id alone.
constexpr int kPharmId = 1;
// The order matters: PathByName searches it, ComparePaths indexes its result lists by position,
// expects the floor last and reads the two-writer list at int(TPathKind::TwoWriters), so it must
// stay in the enum's order.
constexpr TPathKind kKinds[] = {TPathKind::Sequential, TPathKind::Overlapped, TPathKind::TwoWriters,
                                TPathKind::Floor};

// Without ThroughServer the host is empty; the same host and folder fill both pairs of the
// address.
replication::TPharmacyAddress AddressOf(const TBenchPharmacy& pharmacy) {
    const QString host = pharmacy.ThroughServer ? TestHost() : QString();
    return {kPharmId, host, pharmacy.Folder, host, pharmacy.Folder};
}

// Runs the whole engine transfer of the pharmacy's listed tables and times it from outside. Wall
// time and this process's CPU cover only TransferTables; connecting and preparing the table come
// before the clock starts.
TMeasures Transfer(TPathKind kind, const TBenchPharmacy& pharmacy) {
    const db::TCentralSettings settings = CentralSettings();
    db::TDMBase central(&settings);
    if (!central.Connected()) {
        throw EError(central.LastConnError());
    }
    // With OldRows the central table must already hold the rows, so the run deletes and reinserts
    // them; otherwise the table is created empty.
    if (pharmacy.OldRows) {
        RequireOldRows(central, pharmacy.Rows);
    } else {
        CreateCentralTable(central);
    }
    const replication::TPharmacyOpener opener = PharmacyOpener();
    const replication::TPharmacyAddress address = AddressOf(pharmacy);
    TRecordingView view;
    replication::TTransferEngine engine(central, view, opener);
    engine.SetCopyPath(EnginePath(kind));
    replication::TTimingsObserver observer;
    engine.SetObserver(&observer);
    // Built just before the copy so that the server measures it later adds cover the copy alone.
    const TServerActivity servers(central);
    const double cpu = ProcessCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    // A nonzero count of failed tables turns into an exception carrying everything the view
    // recorded.
    const int failed = engine.TransferTables(replication::LoadReplTables(opener, address), address);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpuSeconds = ProcessCpuSeconds() - cpu;
    if (failed != 0) {
        throw EError(view.Lines.join('\n'));
    }
    const replication::TTransferTimings& timings = observer.Timings();
    // WriteNs includes the text time, so write_s subtracts it and reports the texts apart: with
    // WriteNs 5e9 and TextNs 2e9, text_s is 2.0 and write_s 3.0.
    TMeasures measures{{QStringLiteral("seconds"), seconds},
                       {QStringLiteral("read_s"), timings.ReadNs / 1e9},
                       {QStringLiteral("text_s"), timings.TextNs / 1e9},
                       {QStringLiteral("write_s"), (timings.WriteNs - timings.TextNs) / 1e9},
                       {QStringLiteral("cpu_s"), cpuSeconds},
                       {QStringLiteral("rss_mb"), MaxRssMb()}};
    servers.AddTo(measures, pharmacy.ThroughServer);
    // The row count is read back from the central table after the copy, so MeasurePath can check
    // that it matches the pharmacy's rows.
    measures.insert(QStringLiteral("rows"), double(CentralRows(central, kPharmId)));
    return measures;
}

// The pages' texts go to a file first, so that holding them costs no memory; then only
// the writer's page writes are timed.
TMeasures Floor(const TBenchPharmacy& pharmacy) {
    const db::TCentralSettings settings = CentralSettings();
    db::TDMBase central(&settings);
    if (!central.Connected()) {
        throw EError(central.LastConnError());
    }
    if (pharmacy.OldRows) {
        RequireOldRows(central, pharmacy.Rows);
    } else {
        CreateCentralTable(central);
    }
    // The floor bypasses the engine: it opens the pharmacy, resolves the table names and builds
    // the same writer the engine would, then splits the work into an untimed read phase and a
    // timed write phase.
    const replication::TPharmacyAddress address = AddressOf(pharmacy);
    const std::unique_ptr<db::TFBDM> gateway =
        PharmacyOpener()(address.VirtualHost, address.Orvx2DBPath);
    const replication::TTableNames names =
        replication::ResolveTableNames(central, *gateway, QStringLiteral("BENCH_ROWS"));
    const db::TFBSnapshot snapshot(*gateway);
    const auto query = db::OpenTableRows(*gateway, names.Pharmacy, names.PharmacySQL);
    replication::TCentralTableWriter writer(central, names, query->Fields(), true, kPharmId,
                                            central.Columns(names.Listed));
    // The file is removed when the function returns; failing to open it aborts the measurement.
    QTemporaryFile file;
    if (!file.open()) {
        throw EError(QStringLiteral("no temporary file for the pages: ") + file.errorString());
    }
    QDataStream stream(&file);
    {
        // The reader lives in its own block, so it is gone before the timed writes begin.
        replication::TPageReader reader(*query, writer, query->FieldIndex(QStringLiteral("ID")),
                                        replication::TTransferEngine::kPageSize, 4 << 20, false);
        while (const std::optional<replication::TReadPage> page = reader.Next()) {
            // Each page is stored as its row count followed by that many Id and Values pairs; the
            // read-back loop below relies on this exact layout.
            stream << qint32(page->Rows.size());
            for (const replication::TReadRow& row : page->Rows) {
                stream << row.Texts.Id << row.Texts.Values;
            }
        }
    }
    // Rewinds so the stream reads back the pages from their start.
    file.seek(0);
    qint64 writeNs = 0;
    double cpu = 0;
    QElapsedTimer clock;
    const TServerActivity servers(central);
    // Begin and Finish lie outside the timed spans; only each WritePage call adds to writeNs and
    // to the CPU sum.
    writer.Begin();
    while (!stream.atEnd()) {
        qint32 count = 0;
        stream >> count;
        // The count written for the page sizes the vector, and each element is filled in the same
        // order it was written.
        std::vector<replication::TRowTexts> rows(static_cast<std::size_t>(count));
        for (replication::TRowTexts& row : rows) {
            stream >> row.Id >> row.Values;
        }
        const double cpuBefore = ProcessCpuSeconds();
        clock.start();
        writer.WritePage(rows);
        writeNs += clock.nsecsElapsed();
        cpu += ProcessCpuSeconds() - cpuBefore;
    }
    writer.Finish();
    // Seconds equals write_s, so the floor's rows/s is its write rate alone.
    TMeasures measures{{QStringLiteral("seconds"), writeNs / 1e9},
                       {QStringLiteral("write_s"), writeNs / 1e9},
                       {QStringLiteral("cpu_s"), cpu},
                       {QStringLiteral("rss_mb"), MaxRssMb()}};
    servers.AddTo(measures, pharmacy.ThroughServer);
    measures.insert(QStringLiteral("rows"), double(CentralRows(central, kPharmId)));
    return measures;
}

// The captions label rows of the printed table, while PathName gives the command-line names.
QString Caption(TPathKind kind) {
    switch (kind) {
        case TPathKind::Sequential:
            return QStringLiteral("sequential");
        case TPathKind::Overlapped:
            return QStringLiteral("overlapped");
        case TPathKind::TwoWriters:
            return QStringLiteral("overlapped, two writers");
        case TPathKind::Floor:
            return QStringLiteral("write floor");
    }
    return {};
}

}  // namespace

// These names travel on child command lines and are matched back by PathByName, so each must stay
// distinct.
QString PathName(TPathKind kind) {
    switch (kind) {
        case TPathKind::Sequential:
            return QStringLiteral("sequential");
        case TPathKind::Overlapped:
            return QStringLiteral("overlapped");
        case TPathKind::TwoWriters:
            return QStringLiteral("two-writers");
        case TPathKind::Floor:
            return QStringLiteral("floor");
    }
    return {};
}

// Returns the first kind in kKinds whose PathName equals the name exactly; any other spelling
// gives nullopt.
std::optional<TPathKind> PathByName(const QString& name) {
    for (const TPathKind kind : kKinds) {
        if (PathName(kind) == name) {
            return kind;
        }
    }
    return std::nullopt;
}

replication::TTransferEngine::TCopyPath EnginePath(TPathKind kind) {
    using TCopyPath = replication::TTransferEngine::TCopyPath;
    switch (kind) {
        case TPathKind::Sequential:
            return TCopyPath::Sequential;
        case TPathKind::Overlapped:
            return TCopyPath::Overlapped;
        // The floor reaches this default and would map to TwoWriters; MeasurePath never passes it
        // here, since it routes the floor to Floor.
        default:
            return TCopyPath::TwoWriters;
    }
}

TMeasures MeasurePath(TPathKind kind, const TBenchPharmacy& pharmacy) {
    TMeasures measures = kind == TPathKind::Floor ? Floor(pharmacy) : Transfer(kind, pharmacy);
    // A compare on a double: for example, 99000 rows counted against Rows 100000 raises "floor:
    // 99000 of 100000 rows arrived".
    if (measures.value(QStringLiteral("rows")) != pharmacy.Rows) {
        throw EError(QStringLiteral("%1: %2 of %3 rows arrived")
                         .arg(PathName(kind))
                         .arg(measures.value(QStringLiteral("rows")))
                         .arg(pharmacy.Rows));
    }
    return measures;
}

namespace {

// A column: the median of the rounds, "-" where a run has none.
QString MedianText(const QList<TMeasures>& runs, const QString& key, int decimals = 2) {
    QList<double> values;
    for (const TMeasures& run : runs) {
        // A single run lacking the key, or holding a negative value for it, makes the whole column
        // "-" rather than a median of the rest.
        if (!run.contains(key) || run.value(key) < 0) {
            return QStringLiteral("-");
        }
        values << run.value(key);
    }
    return QString::number(Median(values), 'f', decimals);
}

// The oldRows flag is separate from pharmacy.OldRows because the unmeasured prefill run must start
// from an empty table.
QStringList ChildArguments(TPathKind kind, const TBenchPharmacy& pharmacy, bool oldRows) {
    QStringList arguments{QStringLiteral("--measure-path"), PathName(kind), pharmacy.Folder,
                          QString::number(pharmacy.Rows)};
    if (pharmacy.ThroughServer) {
        arguments << QStringLiteral("--server");
    }
    if (oldRows) {
        arguments << QStringLiteral("--old-rows");
    }
    return arguments;
}

}  // namespace

double ComparePaths(const TBenchPharmacy& pharmacy, int rounds) {
    const db::TCentralSettings settings = CentralSettings();
    db::TDMBase central(&settings);
    if (!central.Connected()) {
        throw EError(central.LastConnError());
    }
    // With OldRows, one unmeasured sequential child first fills the empty table, and ANALYZE TABLE
    // then refreshes the central table's statistics before the measured runs.
    if (pharmacy.OldRows) {
        RunChild(ChildArguments(TPathKind::Sequential, pharmacy, false));
        central.SelectValue(QStringLiteral("ANALYZE TABLE BENCH_ROWS"));
    }
    std::printf(
        "copy paths, %d rows %s, %d round(s) side by side; each run in a process of its own "
        "(peak RSS is its own), medians of the rounds; x floor = rows/s over the write floor's "
        "of the same round:\n",
        pharmacy.Rows,
        pharmacy.OldRows ? "over the same rows (written before, unmeasured)"
                         : "into an empty central table",
        rounds);
    std::fflush(stdout);
    constexpr int kCount = int(std::size(kKinds));
    QList<TMeasures> runs[kCount];
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < kCount; ++step) {
            // The start moves by one each round: round 0 runs kinds 0,1,2,3, round 1 runs 1,2,3,0,
            // so no kind always runs first or always follows another.
            const int k = (round + step) % kCount;
            runs[k] << RunChild(ChildArguments(kKinds[k], pharmacy, pharmacy.OldRows));
        }
        // The floor is last in the list; the round's ratios use it.
        const double floorRate = runs[kCount - 1].last().value(QStringLiteral("rows")) /
                                 runs[kCount - 1].last().value(QStringLiteral("seconds"));
        // Each list's last entry belongs to the round just finished; the floor's own ratio comes
        // out as 1.
        for (QList<TMeasures>& list : runs) {
            TMeasures& last = list.last();
            last.insert(QStringLiteral("rate"),
                        last.value(QStringLiteral("rows")) / last.value(QStringLiteral("seconds")));
            last.insert(QStringLiteral("ratio"), last.value(QStringLiteral("rate")) / floorRate);
            // Busy cores are computed from the run's own measures, after rate and ratio have been
            // added.
            last.insert(QStringLiteral("cores"), BusyCores(last));
        }
    }
    const char* format = "  %-24s %9s %7s %7s %6s %6s %6s %7s %8s %8s %6s %6s %6s %8s\n";
    std::printf(format, "path", "rows/s", "x floor", "time", "read", "texts", "writes", "client",
                "central", "Firebird", "cores", "lock", "lock", "peak RSS");
    std::printf(format, "", "", "", "s", "s", "s", "s", "CPU s", "CPU s", "CPU s", "busy", "waits",
                "wait s", "MB");
    for (int k = 0; k < kCount; ++k) {
        QList<double> rates;
        QList<double> ratios;
        double peak = 0;
        for (const TMeasures& run : runs[k]) {
            rates << run.value(QStringLiteral("rate"));
            ratios << run.value(QStringLiteral("ratio"));
            // Peak memory is the largest over the rounds, not a median.
            peak = std::max(peak, run.value(QStringLiteral("rss_mb")));
        }
        const auto column = [&](const char* key, int decimals = 2) {
            return MedianText(runs[k], QLatin1String(key), decimals);
        };
        std::printf(format, qPrintable(Caption(kKinds[k])), qPrintable(Thousands(Median(rates))),
                    qPrintable(QString::number(Median(ratios), 'f', 2)),
                    qPrintable(column("seconds")), qPrintable(column("read_s")),
                    qPrintable(column("text_s")), qPrintable(column("write_s")),
                    qPrintable(column("cpu_s")), qPrintable(column("central_cpu_s")),
                    qPrintable(column("firebird_cpu_s")), qPrintable(column("cores")),
                    qPrintable(column("lock_waits", 0)), qPrintable(column("lock_wait_s", 1)),
                    qPrintable(QString::number(peak, 'f', 1)));
    }
    // With a single round the per-round line would repeat the medians, so it is printed only for
    // two or more.
    if (rounds > 1) {
        std::printf("  each round, rows/s (x floor):\n");
        for (int k = 0; k < kCount; ++k) {
            QStringList items;
            for (const TMeasures& run : runs[k]) {
                items << QStringLiteral("%1 (%2)")
                             .arg(Thousands(run.value(QStringLiteral("rate"))))
                             .arg(run.value(QStringLiteral("ratio")), 0, 'f', 2);
            }
            std::printf("    %-24s %s\n", qPrintable(Caption(kKinds[k])),
                        qPrintable(items.join(QStringLiteral(", "))));
        }
    }
    std::printf(
        "  read: the pharmacy's fetches and the table's setup; texts: the value texts (on the "
        "reader's thread when overlapped); writes: the central page writes on the engine's "
        "thread (with two writers, the first writer's, and its waits for the second); the "
        "floor: its page writes alone, the texts built beforehand; CPU: this process, the "
        "central server and the Firebird server during the run; cores busy: their sum over the "
        "time; lock waits: InnoDB's row lock "
        "waits during the run; peak RSS: the largest of the rounds\n");
    std::fflush(stdout);
    QList<double> seconds;
    // Relies on kKinds following the enum's order, so this index selects the two-writer runs.
    for (const TMeasures& run : runs[int(TPathKind::TwoWriters)]) {
        seconds << run.value(QStringLiteral("seconds"));
    }
    return Median(seconds);
}

}  // namespace orvx::bench
