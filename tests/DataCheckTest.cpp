/*
 * Checks the replication data check, which compares each replicated table's row count in a
 * Firebird pharmacy database with the count of that pharmacy's rows in the central database and
 * prints one verdict line per table. The fixture builds pharmacy 7 with one table per case, plus
 * central tables to match. The first test runs TCheckEngine directly against a recording view. The
 * second drives the same check through the main window. Both compare their output with
 * kExpectedLines, where FB is the pharmacy count and My is the central count.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/AppOptions.h"
#include "app/Application.h"
#include "app/MainFrm.h"
#include "app/PharmacyAccess.h"
#include "components/NxObjectComboBox.h"
#include "replication/DataCheck.h"
#include "tests/support/CentralDb.h"
#include "tests/support/PharmacyDb.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScriptedPresenter.h"
#include "tests/support/TempExeDir.h"

using namespace orvx;
using namespace orvx::test;

namespace {

// Yields one INSERT per id from 1 to count, with extra appended after the id inside VALUES. For
// example, Rows("EQ_T", 2, ", 7") gives INSERT INTO EQ_T VALUES (1, 7) and (2, 7). A count below 1
// yields an empty list.
QStringList Rows(const QString& table, int count, const QString& extra = QString()) {
    QStringList sql;
    for (int id = 1; id <= count; ++id) {
        sql << QStringLiteral("INSERT INTO %1 VALUES (%2%3)").arg(table).arg(id).arg(extra);
    }
    return sql;
}

// Pharmacy 7 with a table for each case of the check, and the central tables to match.
class DataCheckTest : public ::testing::Test {
protected:
    DataCheckTest() {
        const QStringList tables{"EQ_T",    "EMPTY_T", "MORE_T",    "DIFF_T",
                                 "BOTH0_T", "NOPH_T",  "MISSING_T", "LAST_T"};
        QStringList pharmacy{"CREATE TABLE REPL_TABLES (TABLE_NAME VARCHAR(31))"};
        for (const QString& t : tables) {
            // MISSING_T is listed in REPL_TABLES but never created here, so counting it on the
            // pharmacy side fails.
            if (t != "MISSING_T") {
                pharmacy << "CREATE TABLE " + t + " (ID INTEGER)";
            }
        }
        pharmacy << "COMMIT";
        for (const QString& t : tables) {
            pharmacy << "INSERT INTO REPL_TABLES VALUES ('" + t + "')";
        }
        // NOT_CENTRAL is listed but has no central table. It makes the list nine entries long and
        // is the last caption the progress bar shows.
        pharmacy << "INSERT INTO REPL_TABLES VALUES ('NOT_CENTRAL')";
        pharmacy << Rows("EQ_T", 3) << Rows("MORE_T", 5) << Rows("DIFF_T", 5) << Rows("LAST_T", 1);
        FPharmacy = std::make_unique<TPharmacyDb>(pharmacy);

        QStringList central{"DROP TABLE IF EXISTS NOT_CENTRAL"};
        // NOPH_T alone gets no PHARM_ID column, so its count and its correction cover the whole
        // central table rather than pharmacy 7's rows.
        for (const QString& t : tables) {
            central << "DROP TABLE IF EXISTS " + t
                    << "CREATE TABLE " + t +
                           (t == "NOPH_T" ? " (ID INT)" : " (ID INT, PHARM_ID INT)");
        }
        // Pharmacy 8's rows sit beside pharmacy 7's in EQ_T and EMPTY_T, so a count or deletion
        // that ignored PHARM_ID would show. EQ_T holds 3 + 2 = 5 rows and keeps all 5; EMPTY_T
        // loses only its 5 rows of pharmacy 7.
        central << Rows("EQ_T", 3, ", 7") << Rows("EQ_T", 2, ", 8") << Rows("EMPTY_T", 5, ", 7")
                << Rows("EMPTY_T", 2, ", 8") << Rows("DIFF_T", 7, ", 7") << Rows("NOPH_T", 4)
                << Rows("MISSING_T", 1, ", 7") << Rows("LAST_T", 1, ", 7");
        CentralExec(central);
    }

    replication::TPharmacyAddress Address() const {
        return {7, QString(), FPharmacy->Folder(), QString(), FPharmacy->Folder()};
    }

    TTempExeDir FDir;
    TTestOptions FOptions;
    std::unique_ptr<TPharmacyDb> FPharmacy;
};

// Only EMPTY_T and NOPH_T, where the pharmacy has 0 rows, are followed by a correction. MORE_T and
// DIFF_T are reported and left as they are, as the central counts checked afterwards confirm.
const QStringList kExpectedLines{
    "Проверка... EQ_T -> ОК",
    "Проверка... EMPTY_T -> !!!!!несъответствие!!!!! FB: 0 / My: 5",
    "Коригирано!",
    "Проверка... MORE_T -> !!!!!несъответствие!!!!! FB: 5 / My: 0",
    "Проверка... DIFF_T -> !!!!!несъответствие!!!!! FB: 5 / My: 7",
    "Проверка... BOTH0_T -> ОК",
    "Проверка... NOPH_T -> !!!!!несъответствие!!!!! FB: 0 / My: 4",
    "Коригирано!",
};

}  // namespace

TEST_F(DataCheckTest, VerdictsAndTheOneCorrection) {
    const auto settings = CentralSettings();
    db::TDMBase central(&settings);
    TRecordingView view;
    // A line from before the run. The exact line count asserted below shows it is gone once the
    // check has written its verdicts.
    view.Lines << "previous";
    replication::TCheckEngine engine(central, view, app::OptionsPharmacyOpener());
    const QStringList tables = replication::LoadReplTables(app::OptionsPharmacyOpener(), Address());
    const auto outcome = engine.CheckTables(tables, Address());

    ASSERT_EQ(view.Lines.size(), kExpectedLines.size() + 2) << view.Lines.join('\n').toStdString();
    EXPECT_EQ(view.Lines.mid(0, kExpectedLines.size()), kExpectedLines);
    // A failing table's message is its only line; the next table is still checked.
    EXPECT_TRUE(view.Lines[kExpectedLines.size()].contains("MISSING_T"));
    EXPECT_EQ(view.Lines.last(), "Проверка... LAST_T -> ОК");
    EXPECT_EQ(outcome.Mismatches, 2);
    EXPECT_EQ(outcome.FailedTables, 1);

    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM EQ_T"), "5");
    EXPECT_EQ(MariadbClientQuery("SELECT GROUP_CONCAT(DISTINCT PHARM_ID) , COUNT(*) FROM EMPTY_T"),
              "8\t2");  // only pharmacy 7's rows went
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM MORE_T"), "0");  // nothing copied
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM DIFF_T"), "7");
    EXPECT_EQ(MariadbClientQuery("SELECT COUNT(*) FROM NOPH_T"), "0");  // the whole table
    // The overall bar ends at the last table, the label keeps its name.
    EXPECT_EQ(view.Progress.back().caption, "NOT_CENTRAL");
}

TEST_F(DataCheckTest, FromTheWindow) {
    // Pharmacy 8's folder does not exist, so reading its table list fails in the second half of
    // the test.
    SeedPharmacies({{7, "Аптека", "", FPharmacy->Folder()}, {8, "Недостъпна", "", "/no/such/"}});
    TScriptedPresenter presenter;
    app::ResetTerminateRequest();
    app::TMainForm form;
    form.show();
    form.cbxPharmacy->setFocus();
    // The first step down selects pharmacy 7, whose verdicts follow. The second step down below
    // selects pharmacy 8.
    QTest::keyClick(form.cbxPharmacy, Qt::Key_Down);
    QTest::mouseClick(form.btnCheckData, Qt::LeftButton);
    const QStringList lines = form.memLog->toPlainText().split('\n');
    EXPECT_EQ(lines.mid(0, kExpectedLines.size()), kExpectedLines);
    // Nine entries: the eight case tables plus NOT_CENTRAL.
    EXPECT_EQ(form.lbReplTables->count(), 9);
    EXPECT_EQ(form.pbOverallProgress->value(), 100);
    EXPECT_EQ(form.lblTableNameData->text(), "NOT_CENTRAL");
    EXPECT_FALSE(form.ProcessRunning());
    EXPECT_TRUE(form.timCheck->isActive());
    EXPECT_TRUE(presenter.Errors.isEmpty());

    // A table list that cannot be read: its message reaches the pane, nothing else changes.
    QTest::keyClick(form.cbxPharmacy, Qt::Key_Down);
    QTest::mouseClick(form.btnCheckData, Qt::LeftButton);
    const QString pane = form.memLog->toPlainText();
    // The earlier verdicts stay at the start of the pane, and the error is appended after them.
    EXPECT_TRUE(pane.startsWith(lines.join('\n') + '\n')) << pane.toStdString();
    EXPECT_TRUE(pane.mid(lines.join('\n').size()).contains("/no/such/Orvenix.gdb"))
        << pane.toStdString();
    EXPECT_EQ(form.lbReplTables->count(), 9);
    EXPECT_FALSE(form.ProcessRunning());
}
