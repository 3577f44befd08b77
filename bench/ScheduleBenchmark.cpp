// Responsiveness of the main window during a scheduled replication: builds a pharmacy
// table of N rows, lets the window's scheduler replicate it (a task due now) and measures
// the gaps between the events of a 10 ms timer of the window while the worker runs. The
// longest gap is how long the window stood still at worst.
//
//   schedule_benchmark [rows, default 100000] [--pharmacies N] [--parallel P]
//
// With --pharmacies the task is the all-pharmacies one over N pharmacies (one database),
// P of them at once ([Main] ParallelPharmacies).
//
// The private test servers must run (scripts/benchmark.sh starts them); ORVX_TEST_HOST
// names their address as for the tests. Runs offscreen when there is no display.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/AppOptions.h"
#include "app/MainFrm.h"
#include "db/DMBaseUnit.h"
#include "db/FBDataModule.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"
#include "tasks/TaskStore.h"
#include "tests/support/PrivateUserFolders.h"
#include "tests/support/TestHost.h"

using namespace orvx;

namespace {

void BuildPharmacy(const QString& databaseName, int rows) {
    db::TFBDM::CreateDatabase(databaseName);
    db::TFBDM pharmacy(databaseName);
    if (!pharmacy.Connected()) {
        throw EError(pharmacy.LastConnError());
    }
    pharmacy.ExecSQL(QStringLiteral("CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))"));
    pharmacy.ExecSQL(
        QStringLiteral("CREATE TABLE SCHED_ROWS (ID INTEGER, NAME VARCHAR(60), PRICE NUMERIC(9,2), "
                       "SOLD TIMESTAMP, NOTE VARCHAR(120))"));
    pharmacy.CommitRetaining();
    pharmacy.ExecSQL(QStringLiteral("INSERT INTO REPL_TABLES VALUES ('SCHED_ROWS')"));
    pharmacy.ExecSQL(
        QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                       "INSERT INTO SCHED_ROWS VALUES (:I, 'Аспирин ' || :I, :I * 0.25, "
                       "DATEADD(:I SECOND TO TIMESTAMP '2024-01-01 08:00:00'), "
                       "IIF(MOD(:I, 3) = 0, NULL, 'Бележка ' || :I)); I = I + 1; END END")
            .arg(rows));
    pharmacy.CommitRetaining();
}

void PrepareCentral(const QString& folder, int pharmacies) {
    const db::TCentralSettings settings{test::TestHost(), QStringLiteral("WebDivaraUser"),
                                        QStringLiteral("PineCobaltRiverOx"),
                                        QStringLiteral("WebDivarzArudeze")};
    db::TDMBase central(&settings);
    if (!central.Connected()) {
        throw EError(central.LastConnError());
    }
    for (const QString& sql :
         {QStringLiteral("DROP TABLE IF EXISTS SCHED_ROWS"),
          QStringLiteral("CREATE TABLE SCHED_ROWS (ID INT, NAME VARCHAR(60), PRICE "
                         "DECIMAL(9,2), SOLD DATETIME, NOTE VARCHAR(120), PHARM_ID INT, "
                         "PRIMARY KEY (ID, PHARM_ID)) CHARACTER SET cp1251"),
          QStringLiteral("DROP TABLE IF EXISTS PHARMACY"),
          QStringLiteral("DROP TABLE IF EXISTS PHARMACY_SETTINGS"),
          QStringLiteral("CREATE TABLE PHARMACY (ID INT PRIMARY KEY, NAME VARCHAR(100)) "
                         "CHARACTER SET cp1251"),
          QStringLiteral("CREATE TABLE PHARMACY_SETTINGS (PHARM_ID INT, SETTING_NAME "
                         "VARCHAR(50), SETTING_VALUE VARCHAR(255)) CHARACTER SET cp1251")}) {
        central.ExecSQL(sql);
    }
    for (int id = 1; id <= pharmacies; ++id) {
        central.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS SCHED_ROWS_%1").arg(id));
        central.ExecSQL(QStringLiteral("INSERT INTO PHARMACY VALUES (%1, 'Бенчмарк %1')").arg(id));
        central.ExecSQL(
            QStringLiteral("INSERT INTO PHARMACY_SETTINGS VALUES (%1, 'VirtualHost', '')").arg(id));
        central.ExecSQL(QStringLiteral("INSERT INTO PHARMACY_SETTINGS VALUES (%1, 'Orvx2DBPath', "
                                       "'%2')")
                            .arg(id)
                            .arg(folder));
    }
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The window registers itself to start with the session and keeps a registry: in folders
    // of this run, never the user's own (their autostart entry would name this benchmark).
    const test::TPrivateUserFolders userFolders;
    platform::TErrorLogLock errorLog;
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    int rows = 100000;
    int pharmacies = 1;
    int parallel = 1;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--pharmacies") && i + 1 < arguments.size()) {
            pharmacies = arguments[++i].toInt();
        } else if (arguments[i] == QLatin1String("--parallel") && i + 1 < arguments.size()) {
            parallel = arguments[++i].toInt();
        } else {
            rows = arguments[i].toInt();
        }
    }
    try {
        QTemporaryDir exeDir;  // configuration, tasks file and logs of this run
        platform::SetExeLocationForTests(exeDir.path(), QStringLiteral("ocentral_repl_fixer"));
        QTemporaryDir pharmacyDir;
        const QString folder = pharmacyDir.path() + QLatin1Char('/');
        std::printf("building a pharmacy table of %d rows...\n", rows);
        std::fflush(stdout);
        BuildPharmacy(folder + QStringLiteral("Orvenix.gdb"), rows);
        PrepareCentral(folder, pharmacies);

        app::TOptionsModule options(false);
        app::Options->ServerName = test::TestHost();
        app::Options->ParallelPharmacies = parallel;
        tasks::TTaskStoreModule taskStore;
        // A task due now, with its minute ahead of it.
        while (QTime::currentTime().second() >= 50) {
            QThread::msleep(200);
        }
        tasks::TTask& task = tasks::GlobalTaskStore->Add();
        task.PharmID = pharmacies > 1 ? tasks::TTask::kAllPharmacies : 1;
        const QTime now = QTime::currentTime();
        task.TaskTime = QTime(now.hour(), now.minute());

        app::TMainForm form;
        form.show();

        // The window's own timer: the gaps between its events while the worker runs.
        std::vector<double> gaps;
        QElapsedTimer sinceLast;
        QElapsedTimer runClock;
        bool running = false;
        bool done = false;
        QTimer heartbeat;
        heartbeat.setInterval(10);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const bool active = form.IsWorkerActive();
            if (active && !running) {
                running = true;
                runClock.start();
            } else if (active) {
                gaps.push_back(sinceLast.nsecsElapsed() / 1e6);
            } else if (running) {
                done = true;
            }
            sinceLast.start();
        });
        sinceLast.start();
        heartbeat.start();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double seconds = runClock.nsecsElapsed() / 1e9;
        const db::TCentralSettings settings = {test::TestHost(), app::Options->UserName,
                                               app::Options->Password, app::Options->DataBaseName};
        db::TDMBase central(&settings);
        const qint64 arrived =
            central.SelectValue(QStringLiteral("SELECT COUNT(*) FROM SCHED_ROWS")).toLongLong();
        std::printf(
            "scheduled run of %d pharmacies x %d rows, %d at once: %.2f s, %lld rows in the "
            "central table\n",
            pharmacies, rows, parallel, seconds, static_cast<long long>(arrived));
        std::printf("window timer (10 ms) during the run: %zu events\n", gaps.size());
        std::printf(
            "gap between events: median %.1f ms, 99th percentile %.1f ms, longest "
            "%.1f ms\n",
            Percentile(gaps, 0.5), Percentile(gaps, 0.99),
            gaps.empty() ? 0.0 : *std::max_element(gaps.begin(), gaps.end()));
        platform::SetExeLocationForTests(QString(), QString());
        return arrived == qint64(rows) * pharmacies ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
}
