#pragma once

// What the transfer benchmark's parts share: the test servers, the pharmacy table, the
// clocks of processor time and memory, and the child processes that measure one thing each.

#include <QMap>
#include <QString>
#include <QStringList>

#include "db/DMBaseUnit.h"
#include "replication/ReplicationView.h"
#include "replication/TransferEngine.h"
#include "tests/support/TestHost.h"

namespace orvx::bench {

using test::TestHost;

// Keeps the lines of a run, for its failure message; progress goes nowhere.
class TRecordingView : public replication::IReplicationView {
public:
    void ShowProgress(const QString&, qint64, qint64, qint64, qint64) override {}
    void AddLogLine(const QString& text) override { Lines << text; }
    void ClearLog() override {}
    void ShowReplTables(const QStringList&) override {}
    QStringList Lines;
};

// The central test database.
db::TCentralSettings CentralSettings();
// Opens host:folder/Orvenix.gdb, as the program does (embedded without a host).
replication::TPharmacyOpener PharmacyOpener();

// A pharmacy database with REPL_TABLES and BENCH_ROWS of `rows` rows: 8 columns of mixed
// types, Cyrillic text, every third NOTE NULL. A variant above 0 marks the names, so that
// the rows of pharmacies built alike still differ.
void BuildPharmacy(const QString& databaseName, int rows, int variant = 0);
// The central BENCH_ROWS, empty.
void CreateCentralTable(db::TDMBase& central);
// The rows of the pharmacy in the central BENCH_ROWS.
qint64 CentralRows(db::TDMBase& central, int pharmId);
// Before a copy over the rows of the run before: raises unless the central BENCH_ROWS holds
// that many rows.
void RequireOldRows(db::TDMBase& central, qint64 rows);

// The peak resident memory of this process so far (ru_maxrss).
double MaxRssMb();
// The processor time (user and system) of this process so far.
double ProcessCpuSeconds();
// The processor time so far of the process whose pid the environment variable holds
// (scripts/benchmark.sh names the test servers'); -1 when it is not known.
double ServerCpuSeconds(const char* pidVariable);
inline constexpr char kCentralPidVariable[] = "ORVX_BENCH_CENTRAL_PID";
inline constexpr char kFirebirdPidVariable[] = "ORVX_BENCH_FIREBIRD_PID";
QString LoadAverage();

// A measurement in a child process of this program, so that its peak memory is its own:
// the child prints "RESULT name=value …" as its last line.
using TMeasures = QMap<QString, double>;
void PrintMeasures(const TMeasures& measures);
// Runs this program with the arguments; raises when it fails or prints no RESULT line (its
// standard error passes through).
TMeasures RunChild(const QStringList& arguments);

// What the test servers did between two moments, for "where the time went": their
// processor time and the central server's row lock waits (the servers are the benchmark's
// own, so all of it is the measurement's).
class TServerActivity {
public:
    explicit TServerActivity(db::TDMBase& central);
    // Since construction, into the measures: central_cpu_s and firebird_cpu_s (seconds of
    // processor time; -1 where the server's pid is not known, and Firebird's with
    // throughServer only: embedded, its work is the client's), lock_waits and lock_wait_s
    // (InnoDB's row lock waits and the seconds they took).
    void AddTo(TMeasures& measures, bool throughServer) const;

private:
    // Innodb_row_lock_waits and Innodb_row_lock_time (ms).
    std::pair<double, double> LockStatus() const;

    db::TDMBase& FCentral;
    double FCentralCpu;
    double FFirebirdCpu;
    std::pair<double, double> FLocks;
};

// The cores that this process and the servers kept busy on average over the run:
// (cpu_s + central_cpu_s + firebird_cpu_s) / seconds; -1 when the central server's time is
// not known.
double BusyCores(const TMeasures& run);

// "1,234,567": the value rounded, its thousands apart.
QString Thousands(double value);

// The median of the values (of an even number, the mean of the two in the middle).
double Median(QList<double> values);

}  // namespace orvx::bench
