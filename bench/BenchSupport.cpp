/*
 * Gives the transfer benchmark its shared helpers. They build a filled pharmacy database and an
 * empty central table, and they count rows. They read process and server processor time and memory
 * from getrusage and /proc. Each measurement runs in a child copy of this program; PrintMeasures
 * writes the "RESULT name=value" line that RunChild parses. TServerActivity takes a snapshot of
 * server processor time and InnoDB lock counters when it is built, and AddTo reports what changed
 * since.
 */
#include "bench/BenchSupport.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <algorithm>
#include <cstdio>

#include "db/FBDataModule.h"
#include "platform/Errors.h"

namespace orvx::bench {

db::TCentralSettings CentralSettings() {
    return {TestHost(), QStringLiteral("WebDivaraUser"), QStringLiteral("PineCobaltRiverOx"),
            QStringLiteral("WebDivarzArudeze")};
}

replication::TPharmacyOpener PharmacyOpener() {
    return [](const QString& host, const QString& folder) {
        // The path is host, a colon, then folder followed directly by the file name, so folder
        // must end in a separator. With an empty host the path opens locally.
        return std::make_unique<db::TFBDM>((host.isEmpty() ? QString() : host + ':') + folder +
                                           QStringLiteral("Orvenix.gdb"));
    };
}

void BuildPharmacy(const QString& databaseName, int rows, int variant) {
    // The file is created first and then opened by a separate connection; a failed connection
    // raises with that connection's error.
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
    // Committing the DDL first makes both tables exist before rows are inserted into them.
    pharmacy.CommitRetaining();
    pharmacy.ExecSQL(QStringLiteral("INSERT INTO REPL_TABLES VALUES ('BENCH_ROWS')"));
    // A variant above 0 adds a suffix to every NAME in SQL, so pharmacies built with the same row
    // count still differ.
    const QString mark =
        variant > 0 ? QStringLiteral(" || ' (аптека %1)'").arg(variant) : QString();
    // One EXECUTE BLOCK generates all rows on the server instead of one statement per row. ID runs
    // from 1 to rows and every column is derived from it, with NOTE NULL when ID is a multiple of
    // 3.
    pharmacy.ExecSQL(
        QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                       "INSERT INTO BENCH_ROWS VALUES (:I, 'Аспирин „Здраве“ ' || :I%2, "
                       ":I * 0.25, MOD(:I, 100), :I / 7.0, DATEADD(:I SECOND TO TIMESTAMP "
                       "'2024-01-01 08:00:00'), DATEADD(MOD(:I, 365) DAY TO DATE '2024-01-01'), "
                       "IIF(MOD(:I, 3) = 0, NULL, 'Бележка O''Neil\\ ' || :I)); I = I + 1; END END")
            .arg(rows)
            .arg(mark));
    pharmacy.CommitRetaining();
}

void CreateCentralTable(db::TDMBase& central) {
    // The table is dropped first so every run starts empty. Its key (ID, PHARM_ID) lets rows from
    // several pharmacies with the same IDs coexist.
    central.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS BENCH_ROWS"));
    central.ExecSQL(QStringLiteral(
        "CREATE TABLE BENCH_ROWS (ID INT, NAME VARCHAR(60), PRICE DECIMAL(9,2), QTY SMALLINT, "
        "WEIGHT DOUBLE, SOLD DATETIME, DAY_ DATE, NOTE VARCHAR(120), PHARM_ID INT, "
        "PRIMARY KEY (ID, PHARM_ID)) CHARACTER SET cp1251"));
}

qint64 CentralRows(db::TDMBase& central, int pharmId) {
    return central
        .SelectValue(
            QStringLiteral("SELECT COUNT(*) FROM BENCH_ROWS WHERE PHARM_ID = %1").arg(pharmId))
        .toLongLong();
}

void RequireOldRows(db::TDMBase& central, qint64 rows) {
    const qint64 held =
        central.SelectValue(QStringLiteral("SELECT COUNT(*) FROM BENCH_ROWS")).toLongLong();
    // This compares the whole table, across all pharmacies, with the expected count.
    if (held != rows) {
        throw EError(QStringLiteral("the central table holds %1 rows, not the %2 of the run before")
                         .arg(held)
                         .arg(rows));
    }
}

double MaxRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    return usage.ru_maxrss / 1024.0;
}

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // tv_usec holds microseconds, so dividing by 1e6 turns it into fractional seconds.
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double ServerCpuSeconds(const char* pidVariable) {
    const QString pid = qEnvironmentVariable(pidVariable);
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    // Returns -1 when the variable is unset or the process's stat file cannot be opened.
    if (pid.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // utime and stime are the 14th and 15th fields; the command name (2nd) ends in ')'.
    const QByteArray stat = file.readAll();
    // Splitting starts two bytes past the last ')', skipping ") ". That makes the 3rd field index
    // 0, so utime and stime land at indices 11 and 12. The last ')' is used because the command
    // name itself may hold ')' or spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // Index 12 needs at least 13 fields; a shorter line counts as unknown.
    if (fields.size() < 13) {
        return -1;
    }
    // /proc reports clock ticks; dividing by _SC_CLK_TCK turns them into seconds.
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

QString LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    // Keeps the first three fields, the 1, 5 and 15 minute load averages; "?" when the file cannot
    // be read.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2)
                                          : QStringLiteral("?");
}

// The baselines are taken here, and LockStatus queries the central server, so the connection must
// already work.
TServerActivity::TServerActivity(db::TDMBase& central)
    : FCentral(central),
      FCentralCpu(ServerCpuSeconds(kCentralPidVariable)),
      FFirebirdCpu(ServerCpuSeconds(kFirebirdPidVariable)),
      FLocks(LockStatus()) {}

std::pair<double, double> TServerActivity::LockStatus() const {
    const auto value = [this](const char* name) {
        return FCentral
            .SelectValue(
                QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS "
                               "WHERE VARIABLE_NAME = '%1'")
                    .arg(QLatin1String(name)))
            .toDouble();
    };
    return {value("INNODB_ROW_LOCK_WAITS"), value("INNODB_ROW_LOCK_TIME")};
}

void TServerActivity::AddTo(TMeasures& measures, bool throughServer) const {
    const auto since = [](double before, double now) {
        // A negative reading on either side means the pid is unknown, so the result stays -1
        // rather than a meaningless difference.
        return before < 0 || now < 0 ? -1 : now - before;
    };
    measures.insert(QStringLiteral("central_cpu_s"),
                    since(FCentralCpu, ServerCpuSeconds(kCentralPidVariable)));
    measures.insert(
        QStringLiteral("firebird_cpu_s"),
        throughServer ? since(FFirebirdCpu, ServerCpuSeconds(kFirebirdPidVariable)) : -1);
    const std::pair<double, double> locks = LockStatus();
    measures.insert(QStringLiteral("lock_waits"), locks.first - FLocks.first);
    // The lock time comes in milliseconds; dividing by 1000 reports seconds.
    measures.insert(QStringLiteral("lock_wait_s"), (locks.second - FLocks.second) / 1000);
}

void PrintMeasures(const TMeasures& measures) {
    QStringList items;
    for (auto i = measures.cbegin(); i != measures.cend(); ++i) {
        // Twelve significant digits keep large counts whole through the text round trip into
        // RunChild.
        items << i.key() + '=' + QString::number(i.value(), 'g', 12);
    }
    std::printf("RESULT %s\n", qPrintable(items.join(' ')));
    // Flushing makes sure the line reaches the parent's pipe before the child exits.
    std::fflush(stdout);
}

TMeasures RunChild(const QStringList& arguments) {
    QProcess child;
    // The child's standard error passes straight to this process's; only standard output is
    // captured for parsing.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    // The wait has no timeout; a crash or a non-zero exit code raises.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0) {
        throw EError(QStringLiteral("the measurement %1 failed (exit code %2)")
                         .arg(arguments.join(' '))
                         .arg(child.exitCode()));
    }
    const QStringList lines =
        QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Only the last non-empty line counts; anything printed earlier is ignored.
    if (lines.isEmpty() || !lines.last().startsWith(QLatin1String("RESULT "))) {
        throw EError(QStringLiteral("the measurement %1 gave no result").arg(arguments.join(' ')));
    }
    TMeasures measures;
    // mid(7) skips "RESULT ". Each item splits at its first '=', and text that is not a number
    // converts to 0.
    for (const QString& item : lines.last().mid(7).split(' ', Qt::SkipEmptyParts)) {
        measures.insert(item.section('=', 0, 0), item.section('=', 1).toDouble());
    }
    return measures;
}

double BusyCores(const TMeasures& run) {
    const double central = run.value(QStringLiteral("central_cpu_s"), -1);
    if (central < 0) {
        return -1;
    }
    // Firebird's time counts as 0 when it is negative: cpu 6 + central 3 + Firebird -1 over 4.5
    // seconds gives (6 + 3 + 0) / 4.5 = 2.0 cores.
    return (run.value(QStringLiteral("cpu_s")) + central +
            std::max(0.0, run.value(QStringLiteral("firebird_cpu_s")))) /
           run.value(QStringLiteral("seconds"));
}

QString Thousands(double value) {
    // The English locale gives comma separators whatever the system locale, and qRound64 rounds to
    // the nearest whole number.
    return QLocale(QLocale::English).toString(qRound64(value));
}

// The list comes in by value, so sorting leaves the caller's list untouched; an empty list gives
// 0.
double Median(QList<double> values) {
    if (values.isEmpty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    // For {4, 1, 3, 2}: sorted 1, 2, 3, 4, middle = 2, so the result is (2 + 3) / 2 = 2.5.
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace orvx::bench
