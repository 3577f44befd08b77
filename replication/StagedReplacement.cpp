/*
 * Replaces a pharmacy's central table through a stage table in transactions of RowsPerTransaction
 * rows, recording each step in ORVX_REPL_STAGES so that a stopped switch can be finished later.
 * Begin writes a note in state staging, creates the stage like the central table and gives it an
 * ordering key; the caller fills the stage through InsertHead. Finish moves the note to deleting
 * and runs the switch, which deletes the old rows in batches and then copies the staged rows in
 * key order. Resume drops a pharmacy's notes still staging and finishes the others; Abandon, also
 * run by the destructor, undoes a begun stage.
 */
#include "replication/StagedReplacement.h"

#include <QCryptographicHash>
#include <optional>

#include "db/CentralSql.h"
#include "platform/Errors.h"
#include "replication/ValueText.h"

namespace orvx::replication {
namespace {

// The primary key (PHARM_ID, TABLE_NAME) allows one note per table of a pharmacy, which is why
// every note statement selects by NoteCondition.
const char kCreateStages[] =
    "CREATE TABLE IF NOT EXISTS ORVX_REPL_STAGES (PHARM_ID INT NOT NULL, TABLE_NAME "
    "VARCHAR(64) NOT NULL, TABLE_SQL VARCHAR(200) NOT NULL, STAGE_TABLE VARCHAR(64) NOT NULL, "
    "STAGE_KEY VARCHAR(64) NOT NULL, COLUMN_LIST TEXT NOT NULL, WITH_PHARM_ID TINYINT NOT NULL, "
    "STATE VARCHAR(16) NOT NULL, APPLIED BIGINT NOT NULL, STARTED DATETIME NOT NULL, PRIMARY "
    "KEY (PHARM_ID, TABLE_NAME)) ENGINE=InnoDB";
// Without a limit (a switch finished through a node that has none) transactions stay this size.
constexpr qint64 kMostRowsPerTransaction = 50000;
// A note moves from staging through deleting to inserting and is deleted when the switch ends.
const QString kStaging = QStringLiteral("staging");
const QString kDeleting = QStringLiteral("deleting");
const QString kInserting = QStringLiteral("inserting");
const QString kOwnKey = QStringLiteral("ORVX_SEQ");

// The stage of a table of a pharmacy: one name, whichever run makes it.
QString StageName(int pharmId, const QString& table) {
    // The hex MD5 of the upper-cased name, cut to 12 characters, gives the same stage for any case
    // of the table name, so a later run finds a stage left behind.
    const QByteArray digest =
        QCryptographicHash::hash(table.toUpper().toUtf8(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("orvx_stage_%1_%2")
        .arg(pharmId)
        .arg(QString::fromLatin1(digest.left(12)));
}

qint64 RowsPerTransaction(const db::TDMBase& central) {
    const qint64 limit = central.MaxTransactionRows();
    // A limit of 1000 gives 999, 200000 gives 50000, 1 gives 1, and 0 (none) gives 50000.
    return limit > 1 ? std::min(limit - 1, kMostRowsPerTransaction)
                     : (limit == 1 ? 1 : kMostRowsPerTransaction);
}

// A replacement as ORVX_REPL_STAGES notes it.
struct TSwitch {
    int PharmId = 0;
    QString Table;     // as REPL_TABLES names it
    QString TableSQL;  // as a statement names it
    QString Stage;
    QString Key;  // the stage's own order
    QString Columns;
    bool WithPharmId = false;
    QString State;
    // Stays 0 until the first batch is copied and is reset to 0 when deleting ends.
    qint64 Applied = 0;  // the key of the last staged row inserted

    QString NoteCondition() const {
        return QStringLiteral("PHARM_ID = %1 AND TABLE_NAME = %2")
            .arg(PharmId)
            .arg(db::CentralLiteral(Table));
    }
};

void DropStage(db::TDMBase& central, const QString& stage) {
    central.ExecSQL(QStringLiteral("DROP TABLE IF EXISTS ") + stage);
}

// The switch, from the state its note records to its end: the old rows go, then the staged
// rows come in the stage's order; every transaction moves the note on with its rows.
void RunSwitch(db::TDMBase& central, TSwitch note) {
    const qint64 rows = RowsPerTransaction(central);
    if (note.State == kDeleting) {
        // Removes only the pharmacy's rows when WithPharmId is set, else every row of the table, a
        // batch at a time.
        const QString deleteOld =
            QStringLiteral("DELETE FROM %1%2 LIMIT %3")
                .arg(note.TableSQL,
                     note.WithPharmId ? QStringLiteral(" WHERE PHARM_ID = %1").arg(note.PharmId)
                                      : QString(),
                     QString::number(rows));
        for (bool deleted = false; !deleted;) {
            // The batch that deletes fewer rows than the limit is the last and moves the note to
            // inserting in the same transaction: with a limit of 50000 and 120000 rows, the third
            // batch (20000) switches it.
            central.RunInTransaction([&] {
                deleted = central.ExecRowCount(deleteOld) < rows;
                if (deleted) {
                    central.ExecSQL(
                        QStringLiteral("UPDATE ORVX_REPL_STAGES SET STATE = '%1', APPLIED = 0 "
                                       "WHERE ")
                            .arg(kInserting) +
                        note.NoteCondition());
                }
            });
        }
        // Mirrors in memory what the last transaction wrote to the note.
        note.State = kInserting;
        note.Applied = 0;
    }
    for (bool inserted = false; !inserted;) {
        // When the transaction ends at the finished branch, applied equals note.Applied, so the
        // assignment after it changes nothing.
        qint64 applied = note.Applied;
        central.RunInTransaction([&] {
            applied = note.Applied;
            // The largest key among the next batch above Applied, or null when none remain: keys 1
            // to 120000 with a limit of 50000 give 50000, 100000, 120000, then null.
            const QVariant last = central.SelectValue(
                QStringLiteral("SELECT MAX(%1) FROM (SELECT %1 FROM %2 WHERE %1 > %3 ORDER BY %1 "
                               "LIMIT %4) S")
                    .arg(note.Key, note.Stage, QString::number(note.Applied),
                         QString::number(rows)));
            // With no staged rows left, the note is deleted and the loop ends; a later Resume no
            // longer finds it.
            inserted = last.isNull();
            if (inserted) {
                central.ExecSQL(QStringLiteral("DELETE FROM ORVX_REPL_STAGES WHERE ") +
                                note.NoteCondition());
                return;
            }
            applied = last.toLongLong();
            // The batch copy and the note's new APPLIED are in one transaction, so both take
            // effect together.
            central.ExecSQL(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 WHERE %4 > %5 "
                                           "AND %4 <= %6 ORDER BY %4")
                                .arg(note.TableSQL, note.Columns, note.Stage, note.Key,
                                     QString::number(note.Applied), QString::number(applied)));
            central.ExecSQL(
                QStringLiteral("UPDATE ORVX_REPL_STAGES SET APPLIED = %1 WHERE ").arg(applied) +
                note.NoteCondition());
        });
        note.Applied = applied;
    }
    // The stage is dropped only after the note is gone; a failure other than a lost connection is
    // ignored.
    try {
        DropStage(central, note.Stage);
    } catch (const EConnectionLost&) {
        throw;
    } catch (const std::exception&) {
        // The table is whole; the stage goes with the table's next replacement.
    }
}

// The message of a switch that stopped part way.
QString StoppedSwitchText(const QString& table, const std::exception& error) {
    return QStringLiteral(
               "Таблица %1: подмяната на копието ѝ по части спря по средата (%2); следващата "
               "репликация или проверка на аптеката ще я довърши, преди да пипне таблиците ѝ.")
        .arg(table, ExceptionMessage(error));
}

}  // namespace

QString FinishedSwitchText(const QString& table) {
    return QStringLiteral(
               "Таблица %1: подмяната на копието ѝ, спряла по средата при предишна репликация, "
               "е довършена.")
        .arg(table);
}

// Matches an EDatabaseError whose message names wsrep_max_ws_rows; any other exception gives
// false.
bool IsWriteSetRowLimit(const std::exception& error) {
    const auto* database = dynamic_cast<const EDatabaseError*>(&error);
    return database && database->Message().contains(QLatin1String("wsrep_max_ws_rows"));
}

TStagedReplacement::TStagedReplacement(db::TDMBase& central, const TTableNames& names,
                                       const QString& columnList, bool withPharmId, int pharmId)
    : FCentral(central),
      FNames(names),
      FColumnList(columnList),
      FWithPharmId(withPharmId),
      FPharmId(pharmId),
      FStage(StageName(pharmId, names.Listed)) {}

// Undoes a stage that Begin made and Finish never took over.
TStagedReplacement::~TStagedReplacement() {
    Abandon();
}

// Rows go into the stage, never straight into the central table.
QString TStagedReplacement::InsertHead() const {
    return QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(FStage, FColumnList);
}

qint64 TStagedReplacement::RowsPerTransaction() const {
    return replication::RowsPerTransaction(FCentral);
}

void TStagedReplacement::Begin() {
    // The key stays empty until the stage has one, and the note is written with it empty.
    TSwitch note{FPharmId,  FNames.Listed, FNames.CentralSQL, FStage,
                 QString(), FColumnList,   FWithPharmId,      kStaging};
    const QString insertNote =
        QStringLiteral(
            "INSERT INTO ORVX_REPL_STAGES (PHARM_ID, TABLE_NAME, TABLE_SQL, "
            "STAGE_TABLE, STAGE_KEY, COLUMN_LIST, WITH_PHARM_ID, STATE, APPLIED, "
            "STARTED) VALUES (%1, %2, %3, %4, '', %5, %6, '%7', 0, UTC_TIMESTAMP())")
            .arg(QString::number(FPharmId), db::CentralLiteral(FNames.Listed),
                 db::CentralLiteral(FNames.CentralSQL), db::CentralLiteral(FStage),
                 db::CentralLiteral(FColumnList),
                 FWithPharmId ? QStringLiteral("1") : QStringLiteral("0"), kStaging);
    // The note first: a run that stops after it leaves a stage that the next one drops.
    if (!FCentral.TableExists(QStringLiteral("ORVX_REPL_STAGES"))) {
        FCentral.ExecSQL(QString::fromLatin1(kCreateStages));
    }
    // FBegun is set right after the note, so Abandon undoes everything from this point.
    FCentral.ExecSQL(insertNote);
    FBegun = true;
    // Drops a stage of the same name left by an earlier run before CREATE TABLE LIKE copies the
    // central table's layout.
    DropStage(FCentral, FStage);
    FCentral.ExecSQL(QStringLiteral("CREATE TABLE %1 LIKE %2").arg(FStage, FNames.CentralSQL));
    // The stage's rows keep the order they came in: its own AUTO_INCREMENT column (the one
    // of the central table, say ROW_ID), or one added.
    QString key =
        FCentral
            .SelectValue(QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = %1 AND EXTRA "
                                        "LIKE '%auto_increment%'")
                             .arg(db::CentralLiteral(FStage)))
            .toString();
    // With no AUTO_INCREMENT column, ORVX_SEQ is added as a UNIQUE KEY when the stage already has
    // a primary key, else as the PRIMARY KEY.
    if (key.isEmpty()) {
        key = kOwnKey;
        FCentral.ExecSQL(QStringLiteral("ALTER TABLE %1 ADD %2 BIGINT NOT NULL AUTO_INCREMENT, "
                                        "ADD %3 (%2)")
                             .arg(FStage, key,
                                  FCentral.HasPrimaryKey(FStage) ? QStringLiteral("UNIQUE KEY")
                                                                 : QStringLiteral("PRIMARY KEY")));
    } else {
        // Names are compared without backquotes and case; an AUTO_INCREMENT column filled from the
        // pharmacy would make its values, not the insert order, the stage's order, so the table is
        // refused.
        for (QString column : FColumnList.split(QStringLiteral(", "))) {
            column.remove(QLatin1Char('`'));
            if (column.compare(key, Qt::CaseInsensitive) == 0) {
                throw EError(QStringLiteral("Таблица %1: колоната ѝ %2 (AUTO_INCREMENT) идва от "
                                            "аптеката, а клъстерът приема подмяната само на "
                                            "части; таблицата не е копирана.")
                                 .arg(FNames.Listed, key));
            }
        }
    }
    // The key is recorded last, once the stage is complete.
    FCentral.ExecSQL(QStringLiteral("UPDATE ORVX_REPL_STAGES SET STAGE_KEY = %1 WHERE ")
                         .arg(db::CentralLiteral(key)) +
                     note.NoteCondition());
}

void TStagedReplacement::Finish() {
    // The key is read back from the note, not kept in a member.
    const QString key = FCentral
                            .SelectValue(QStringLiteral("SELECT STAGE_KEY FROM ORVX_REPL_STAGES "
                                                        "WHERE PHARM_ID = %1 AND TABLE_NAME = %2")
                                             .arg(FPharmId)
                                             .arg(db::CentralLiteral(FNames.Listed)))
                            .toString();
    TSwitch note{FPharmId, FNames.Listed, FNames.CentralSQL, FStage,
                 key,      FColumnList,   FWithPharmId,      kDeleting};
    // Once the note says deleting, Resume finishes the switch instead of dropping the stage.
    FCentral.ExecSQL(
        QStringLiteral("UPDATE ORVX_REPL_STAGES SET STATE = '%1' WHERE ").arg(kDeleting) +
        note.NoteCondition());
    // From here on the switch is finished, now or by the next holder of the claim.
    FBegun = false;
    try {
        RunSwitch(FCentral, note);
    } catch (const EConnectionLost&) {
        throw;  // the run goes on through another node and finishes it there
    } catch (const std::exception& e) {
        // Any other error becomes an EError naming the table and the stopped switch.
        throw EError(StoppedSwitchText(FNames.Listed, e));
    }
}

// Any error while undoing is swallowed, since this also runs from the destructor.
void TStagedReplacement::Abandon() noexcept {
    if (!FBegun) {
        return;
    }
    FBegun = false;
    try {
        DropStage(FCentral, FStage);
        FCentral.ExecSQL(QStringLiteral("DELETE FROM ORVX_REPL_STAGES WHERE PHARM_ID = %1 AND "
                                        "TABLE_NAME = %2")
                             .arg(FPharmId)
                             .arg(db::CentralLiteral(FNames.Listed)));
    } catch (const std::exception&) {
        // The note stays "staging": the next holder of the claim drops the stage.
    }
}

QStringList TStagedReplacement::Resume(db::TDMBase& central, int pharmId,
                                       const QString& tableName) {
    // Only a cluster connection looks for notes; elsewhere the result is empty.
    if (!central.IsCluster()) {
        return {};
    }
    // The notes as the last node that wrote them left them.
    const db::TCausalReads causal(central);
    if (!central.TableExists(QStringLiteral("ORVX_REPL_STAGES"))) {
        return {};  // no replacement was ever staged here
    }
    std::vector<TSwitch> notes;
    {
        // An empty tableName selects every note of the pharmacy, in table-name order.
        const auto query = central.OpenQuery(
            QStringLiteral("SELECT TABLE_NAME, TABLE_SQL, STAGE_TABLE, STAGE_KEY, COLUMN_LIST, "
                           "WITH_PHARM_ID, STATE, APPLIED FROM ORVX_REPL_STAGES WHERE PHARM_ID = "
                           "%1%2 ORDER BY TABLE_NAME")
                .arg(pharmId)
                .arg(tableName.isEmpty() ? QString()
                                         : QStringLiteral(" AND TABLE_NAME = %1")
                                               .arg(db::CentralLiteral(tableName))));
        for (; !query->Eof(); query->Next()) {
            // The columns follow the SELECT and fill TSwitch's fields in declaration order.
            notes.push_back({pharmId, query->Value(0).toString(), query->Value(1).toString(),
                             query->Value(2).toString(), query->Value(3).toString(),
                             query->Value(4).toString(), query->Value(5).toLongLong() != 0,
                             query->Value(6).toString(), query->Value(7).toLongLong()});
        }
    }
    QStringList finished;
    for (const TSwitch& note : notes) {
        // A note still staging has no complete stage, so the stage and the note are dropped and
        // nothing is switched.
        if (note.State == kStaging) {
            DropStage(central, note.Stage);
            central.ExecSQL(QStringLiteral("DELETE FROM ORVX_REPL_STAGES WHERE ") +
                            note.NoteCondition());
            continue;
        }
        try {
            RunSwitch(central, note);
        } catch (const EConnectionLost&) {
            throw;
        } catch (const std::exception& e) {
            throw EError(StoppedSwitchText(note.Table, e));
        }
        // Only switches run to their end are listed, for FinishedSwitchText.
        finished << note.Table;
    }
    return finished;
}

}  // namespace orvx::replication
