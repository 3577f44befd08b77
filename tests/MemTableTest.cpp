/*
 * Tests the in-memory table through a fixture with an integer PHARM_ID field and a time TASK_TIME
 * field. Each dataset event handler appends its name to FEvents. OnNewRecord presets PHARM_ID to
 * -2, BeforePost refuses PHARM_ID 0, and BeforeDelete refuses 99; both refusals throw EAbort. The
 * tests follow inserts, edits, posts, cancels and deletes through the table's states. They also
 * check how typed time text is accepted, how a bound control's pending edit is written or refused
 * before posting, and how sorting keeps the current record.
 */
#include <gtest/gtest.h>

#include "components/NxMemTable.h"
#include "platform/Errors.h"

using namespace orvx;
using components::TDataSetState;
using components::TFieldType;
using components::TNxMemTable;

namespace {

class MemTableTest : public ::testing::Test {
protected:
    // The handlers are installed before Open, so every later call runs them.
    MemTableTest() {
        FTable.AddField("PHARM_ID", TFieldType::ftInteger);
        FTable.AddField("TASK_TIME", TFieldType::ftTime);
        FTable.OnNewRecord = [this](TNxMemTable& t) {
            FEvents << "new";
            t.SetFieldValue("PHARM_ID", -2);
        };
        FTable.AfterInsert = [this](TNxMemTable&) { FEvents << "afterInsert"; };
        FTable.BeforePost = [this](TNxMemTable& t) {
            FEvents << "beforePost";
            if (t.AsInteger("PHARM_ID") == 0) {
                throw EAbort();
            }
        };
        FTable.AfterPost = [this](TNxMemTable&) { FEvents << "afterPost"; };
        FTable.BeforeCancel = [this](TNxMemTable&) { FEvents << "beforeCancel"; };
        FTable.BeforeDelete = [this](TNxMemTable& t) {
            FEvents << "beforeDelete";
            if (t.AsInteger("PHARM_ID") == 99) {
                throw EAbort();
            }
        };
        FTable.Open();
    }

    // Posting runs BeforePost, so a row with pharmacy 0 would throw here, and a row with 99 can be
    // added but not deleted.
    void AddRow(int pharmacy, QTime time) {
        FTable.Append();
        FTable.SetFieldValue("PHARM_ID", pharmacy);
        FTable.SetFieldValue("TASK_TIME", time);
        FTable.Post();
    }

    // Rows reads the model data of columns 0 and 1 and joins them with a space. A record with no
    // time therefore shows as "8 ", with a trailing space.
    QStringList Rows() const {
        QStringList rows;
        for (int row = 0; row < FTable.RecordCount(); ++row) {
            rows << FTable.data(FTable.index(row, 0)).toString() + " " +
                        FTable.data(FTable.index(row, 1)).toString();
        }
        return rows;
    }

    TNxMemTable FTable;
    QStringList FEvents;
};

}  // namespace

TEST_F(MemTableTest, StatesEventsAndRefusals) {
    EXPECT_TRUE(FTable.IsEmpty());
    FTable.Append();
    EXPECT_EQ(FTable.State(), TDataSetState::dsInsert);
    EXPECT_EQ(FTable.AsInteger("PHARM_ID"), -2);
    EXPECT_FALSE(FTable.Modified());  // the new record's defaults are no change
    EXPECT_EQ(FEvents, QStringList({"new", "afterInsert"}));
    FTable.CheckBrowseMode();  // unchanged: cancelled
    EXPECT_TRUE(FTable.IsEmpty());
    EXPECT_EQ(FEvents.last(), "beforeCancel");

    FEvents.clear();
    FTable.Append();
    FTable.SetFieldValue("PHARM_ID", 0);
    // The refused post leaves the record in insert mode, so it can be corrected and posted again.
    EXPECT_THROW(FTable.Post(), EAbort);
    EXPECT_EQ(FTable.State(), TDataSetState::dsInsert);  // refused: still being inserted
    FTable.SetFieldValue("PHARM_ID", 5);
    FTable.SetFieldValue("TASK_TIME", "8:30:15");
    FTable.CheckBrowseMode();
    EXPECT_EQ(FTable.State(), TDataSetState::dsBrowse);
    // beforePost appears twice: once for the refused post and once when CheckBrowseMode posts the
    // changed record. There is no "afterPost" for the refusal.
    EXPECT_EQ(FEvents,
              QStringList({"new", "afterInsert", "beforePost", "beforePost", "afterPost"}));
    EXPECT_EQ(Rows(), QStringList({"5 08:30:15"}));

    // Editing: cancel brings the old values back; a wrong time is not taken.
    FTable.Edit();
    FTable.SetFieldValue("PHARM_ID", 7);
    // A text that cannot be converted throws and leaves the stored time as it was, as the next
    // check shows.
    EXPECT_THROW(FTable.SetFieldValue("TASK_TIME", "25:00"), EConvertError);
    EXPECT_THROW(FTable.SetFieldValue("TASK_TIME", "8:3x"), EConvertError);
    EXPECT_THROW(FTable.SetFieldValue("PHARM_ID", "abc"), EConvertError);
    EXPECT_EQ(FTable.AsTime("TASK_TIME"), QTime(8, 30, 15));
    FTable.Cancel();
    EXPECT_EQ(Rows(), QStringList({"5 08:30:15"}));
    // Cancel returned the table to browse mode, where setting a field is an error.
    EXPECT_THROW(FTable.SetFieldValue("PHARM_ID", 1), EDatabaseError);  // not editing

    // A refused delete keeps the record; an empty table cannot delete.
    AddRow(99, QTime(9, 0));
    EXPECT_THROW(FTable.Delete(), EAbort);
    EXPECT_EQ(FTable.RecordCount(), 2);
    // Record 0 is pharmacy 5, which BeforeDelete lets through.
    FTable.SetRecNo(0);
    FTable.Delete();
    EXPECT_EQ(Rows(), QStringList({"99 09:00:00"}));
    FTable.EmptyTable();
    EXPECT_THROW(FTable.Delete(), EDatabaseError);
    EXPECT_THROW(FTable.FieldIndex("NO_SUCH"), EDatabaseError);
}

TEST_F(MemTableTest, TimesAsOperatorsTypeThem) {
    const struct {
        QString text;
        // Accepts must agree with SetFieldValue. "830" is read as 8:30, surrounding spaces are
        // trimmed, minute 60 or hour 24 are refused, two or five digits are refused, and a sign or
        // a fourth part is refused.
        QTime time;  // invalid: not taken
    } cases[] = {
        {"8:30", QTime(8, 30)},  {"08:30:15", QTime(8, 30, 15)},
        {"830", QTime(8, 30)},   {"0830", QTime(8, 30)},
        {"2359", QTime(23, 59)}, {" 0905 ", QTime(9, 5)},
        {"25:00", QTime()},      {"2400", QTime()},
        {"0860", QTime()},       {"83", QTime()},
        {"08300", QTime()},      {"8:3x", QTime()},
        {"+830", QTime()},       {"1:2:3:4", QTime()},
    };
    AddRow(1, QTime(1, 0));
    for (const auto& c : cases) {
        // Each case runs in its own edit and is cancelled, so the stored time is 01:00 again
        // before the next case.
        FTable.Edit();
        EXPECT_EQ(FTable.Accepts(FTable.FieldIndex("TASK_TIME"), c.text), c.time.isValid())
            << c.text.toStdString();
        if (c.time.isValid()) {
            FTable.SetFieldValue("TASK_TIME", c.text);
            EXPECT_EQ(FTable.AsTime("TASK_TIME"), c.time) << c.text.toStdString();
        } else {
            EXPECT_THROW(FTable.SetFieldValue("TASK_TIME", c.text), EConvertError)
                << c.text.toStdString();
        }
        FTable.Cancel();
    }
}

TEST_F(MemTableTest, APendingEditOfABoundControlIsWrittenBeforePostingOrRefusesIt) {
    AddRow(1, QTime(1, 0));
    QString pending;
    {
        // The link belongs to this control and ends when the control is destroyed at the closing
        // brace.
        QObject control;
        // The link validates the pending text against field 1 (TASK_TIME) and writes it only when
        // it is accepted. Throwing EAbort refuses the post that asked for it.
        FTable.AddDataLink(&control, [&] {
            if (!FTable.Accepts(1, pending)) {
                throw EAbort();
            }
            FTable.SetFieldValue("TASK_TIME", pending);
        });
        FTable.Edit();
        pending = "25:00";
        // Both CheckBrowseMode and Post run the link first, so "25:00" refuses both. The record
        // stays in edit mode with its 01:00 time.
        EXPECT_THROW(FTable.CheckBrowseMode(), EAbort);
        EXPECT_THROW(FTable.Post(), EAbort);
        EXPECT_EQ(FTable.State(), TDataSetState::dsEdit);
        EXPECT_EQ(FTable.AsTime("TASK_TIME"), QTime(1, 0));
        pending = "0830";
        FTable.CheckBrowseMode();  // posted: the edit changed the record
        EXPECT_EQ(Rows(), QStringList({"1 08:30:00"}));
    }
    // The link ends with its control.
    FTable.Edit();
    // With the link gone and nothing changed, CheckBrowseMode simply returns to browse mode, and
    // the stored row is unchanged.
    FTable.CheckBrowseMode();
    EXPECT_EQ(FTable.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Rows(), QStringList({"1 08:30:00"}));
}

TEST_F(MemTableTest, SortingKeepsEachRecordAndTheCurrentOne) {
    AddRow(3, QTime(8, 30));
    AddRow(7, QTime(12, 0));
    FTable.Append();  // no time: first when ascending
    FTable.SetFieldValue("PHARM_ID", 8);
    FTable.Post();
    AddRow(1, QTime(10, 0));
    // Record 1 is pharmacy 7 with 12:00, remembered by its id across the sorts.
    FTable.SetRecNo(1);
    const qint64 twelve = FTable.RecordId();

    // With true the order is descending and the record without a time comes last. The current
    // record moves with the sort to position 0.
    FTable.SortOn("TASK_TIME", true);
    EXPECT_EQ(Rows(), QStringList({"7 12:00:00", "1 10:00:00", "3 08:30:00", "8 "}));
    EXPECT_EQ(FTable.RecNo(), 0);
    EXPECT_EQ(FTable.RecordId(), twelve);
    // Field names match regardless of case. Ascending puts the record without a time first, and
    // the remembered record ends at position 3.
    FTable.SortOn("task_time", false);
    EXPECT_EQ(Rows(), QStringList({"8 ", "3 08:30:00", "1 10:00:00", "7 12:00:00"}));
    EXPECT_EQ(FTable.PositionOfId(twelve), 3);
    FTable.SortOn("PHARM_ID", false);
    EXPECT_EQ(Rows(), QStringList({"1 10:00:00", "3 08:30:00", "7 12:00:00", "8 "}));

    // Moving to another record posts the changed one.
    FTable.SetRecNo(0);
    FTable.Edit();
    FTable.SetFieldValue("TASK_TIME", QTime(10, 5));
    // Moving the record number posts the changed record. The order is not redone, and row 0 simply
    // shows 10:05.
    FTable.SetRecNo(2);
    EXPECT_EQ(FTable.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Rows().first(), "1 10:05:00");
}
