// Throughput of the manual transfer: builds a pharmacy table of N rows (mixed types,
// Cyrillic text) in a Firebird database, copies it into the central test database with the
// transfer engine and prints rows per second of the whole copy and of its read (pharmacy)
// and write (central) halves.
//
//   transfer_benchmark [rows] [--server]
//
// The private test servers must run (scripts/benchmark.sh starts them).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "platform/Errors.h"
#include "replication/ManualTransfer.h"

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

void BuildPharmacy(const QString& databaseName, int rows) {
    db::TFBDM::CreateDatabase(databaseName);
    db::TFBDM pharmacy(databaseName);
    if (!pharmacy.Connected()) {
        throw EError(pharmacy.LastConnError());
    }
    pharmacy.ExecSQL(QStringLiteral("CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))"));
    pharmacy.ExecSQL(QStringLiteral(
        "CREATE TABLE BENCH_ROWS (ID INTEGER, NAME VARCHAR(60), PRICE NUMERIC(9,2), "
        "QTY SMALLINT, WEIGHT DOUBLE PRECISION, SOLD TIMESTAMP, DAY_ DATE, NOTE VARCHAR(120))"));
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

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool throughServer = arguments.contains(QStringLiteral("--server"));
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
        BuildPharmacy(localName, rows);

        const db::TCentralSettings settings{
            QStringLiteral("127.0.0.1"), QStringLiteral("WebDivaraUser"),
            QStringLiteral("PineCobaltRiverOx"), QStringLiteral("WebDivarzArudeze")};
        db::TDMBase central(&settings);
        if (!central.Connected()) {
            throw EError(central.LastConnError());
        }
        central.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS BENCH_ROWS"));
        central.ExecSQL(QStringLiteral(
            "CREATE TABLE BENCH_ROWS (ID INT, NAME VARCHAR(60), PRICE DECIMAL(9,2), QTY SMALLINT, "
            "WEIGHT DOUBLE, SOLD DATETIME, DAY_ DATE, NOTE VARCHAR(120), PHARM_ID INT, "
            "PRIMARY KEY (ID, PHARM_ID)) CHARACTER SET cp1251"));

        TQuietView view;
        const QString host = throughServer ? QStringLiteral("127.0.0.1") : QString();
        const replication::TPharmacyOpener opener = [](const QString& h, const QString& f) {
            return std::make_unique<db::TFBDM>((h.isEmpty() ? QString() : h + ':') + f +
                                               QStringLiteral("Orvenix.gdb"));
        };
        replication::TTransferEngine engine(central, view, opener);
        const replication::TPharmacyAddress address{1, host, folder.path() + '/', host,
                                                    folder.path() + '/'};
        QElapsedTimer clock;
        clock.start();
        const QStringList tables = replication::LoadReplTables(opener, address);
        const int failed = engine.TransferTables(tables, address);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (failed != 0) {
            throw EError(view.Lines.join('\n'));
        }
        const auto& timings = engine.Timings();
        const qint64 arrived =
            central.SelectValue(QStringLiteral("SELECT COUNT(*) FROM BENCH_ROWS")).toLongLong();
        std::printf("pharmacy %s, %lld rows copied (%lld in the central table)\n",
                    throughServer ? "through the server" : "embedded",
                    static_cast<long long>(timings.Rows), static_cast<long long>(arrived));
        std::printf("whole transfer: %8.0f rows/s (%.2f s)\n", timings.Rows / seconds, seconds);
        std::printf("read half:      %8.0f rows/s (%.2f s)\n",
                    timings.Rows / (timings.ReadNs / 1e9), timings.ReadNs / 1e9);
        std::printf("write half:     %8.0f rows/s (%.2f s)\n",
                    timings.Rows / (timings.WriteNs / 1e9), timings.WriteNs / 1e9);
        return arrived == rows ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
