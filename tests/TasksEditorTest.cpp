/*
 * Drives the tasks editor dialog through keys and clicks as an operator would, checking its grid,
 * its messages, its working copy of tasks and what reaches GlobalTaskStore. Start writes the tasks
 * file and then constructs TTaskStoreModule so the global store reads it. Run opens the editor
 * modally and uses a zero-delay timer to play the script inside the dialog's modal loop.
 * TScriptedPresenter records errors, warnings and confirmations and answers from its queued
 * answers. Tests that set the presenter to null face the program's real message boxes, answered by
 * a timer that polls for the active box. The grid's column layout is checked in the registry under
 * kLayoutKey.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

#include "app/Application.h"
#include "components/FormPosition.h"
#include "components/NxBitBtn.h"
#include "components/NxDBGrid.h"
#include "components/NxMemTable.h"
#include "components/NxObjectComboBox.h"
#include "platform/Clock.h"
#include "platform/LogFiles.h"
#include "platform/Registry.h"
#include "tasks/TaskStore.h"
#include "tasks/TasksEditFrm.h"
#include "tests/support/ScriptedPresenter.h"
#include "tests/support/TasksEditorKeys.h"
#include "tests/support/TempConfigHome.h"
#include "tests/support/TempExeDir.h"
#include "tests/support/WaitFor.h"

using namespace orvx;
using namespace orvx::test;
using components::TDataSetState;
using tasks::TTasksEditForm;

namespace {

// The text for a time equal to another task's. It is compared verbatim, so it must match the
// form's message character for character, including the CRLF.
const QString kSameTime = QStringLiteral(
    "Съществува друга задача, зададена по същото време!\r\nТрябва да промените датата на "
    "текущата задача, иначе няма да бъде възможно нейното изпълнение!");
// The text for another task within ten minutes. It is compared verbatim with what the form shows;
// answering yes keeps the row in editing.
const QString kNear = QStringLiteral(
    "Съшествува друга задача, зададена в близките 10 минути!\r\nЖелаете ли да останете и да "
    "промените часа на задачата?");
// The registry key holding the grid's layout: one value per column named "dgrTasks.<field>", and
// the default value for the row layout.
const QString kLayoutKey = QStringLiteral(
    "Software\\Brenwick\\Orvenix\\ocentral_repl_fixer\\TasksEditForm\\TTasksEditFormdgrTasks");

// Each row is shown as its pharmacy name, found at the key's position in column 0's KeyList,
// followed by the time text. A key missing from the list shows as itself, so "12" stays "12" while
// "-2" shows as the all-pharmacies name.
QStringList Shown(const TTasksEditForm& form) {
    QStringList rows;
    const components::TNxGridColumn& pharmacy = form.dgrTasks->Columns(0);
    for (int row = 0; row < form.mtblTasks->RecordCount(); ++row) {
        const QString key =
            form.mtblTasks->data(form.mtblTasks->index(row, 0), Qt::EditRole).toString();
        rows << pharmacy.PickList.value(pharmacy.KeyList.indexOf(key), key) + " " +
                    form.mtblTasks->data(form.mtblTasks->index(row, 1)).toString();
    }
    return rows;
}

// Appends seconds and milliseconds to AsLine, so a check can see that the store keeps what the
// file form drops, e.g. "7;08:30 15.000".
QStringList Lines(const tasks::TTaskStore& store) {
    QStringList lines;
    for (int i = 0; i < store.Count(); ++i) {
        lines << store.Items(i).AsLine() + " " + store.Items(i).TaskTime.toString("ss.zzz");
    }
    return lines;
}

class TasksEditorTest : public ::testing::Test {
protected:
    TasksEditorTest() {
        app::SetDropEscapedExceptions(true);
        // The owner is registered as the main form and shown, so the editor has a visible window
        // to centre on.
        FOwner.setGeometry(100, 100, 600, 400);
        components::SetApplicationMainForm(&FOwner);
        FOwner.show();
    }
    ~TasksEditorTest() override { components::SetApplicationMainForm(nullptr); }

    // The file must be written before emplace, because the module's store reads the file when it
    // is constructed.
    void Start(const QByteArray& tasksFile) {
        FExeDir.WriteFile(kTasksFile, tasksFile);
        FStore.emplace();
    }

    // Runs the editor; the script acts as the operator once it is shown. An editor the script
    // leaves open is closed without OK.
    bool Run(const std::function<void(TTasksEditForm&)>& script,
             const QStringList& names = {"Изберете обект...", "Аптека Три", "Аптека Седем",
                                         "Аптека Осем"}) {
        bool ran = false;
        // The zero-delay timer fires only once ShowTasksEditor runs its modal loop, so the active
        // modal widget is the editor. The reference capture of ran stays valid because the call
        // below returns only after the loop ends.
        QTimer::singleShot(0, [&] {
            auto* form = qobject_cast<TTasksEditForm*>(QApplication::activeModalWidget());
            if (!form) {
                ADD_FAILURE() << "the editor is not shown";
                return;
            }
            EXPECT_TRUE(QTest::qWaitForWindowActive(form));
            script(*form);
            ran = true;
            // A script that leaves the editor open ends it as rejected, so ShowTasksEditor returns
            // false. EXPECT_TRUE(ran) then catches a script that never ran.
            if (form->isVisible()) {
                form->done(QDialog::Rejected);
            }
        });
        const bool confirmed = tasks::ShowTasksEditor(&FOwner, {"0", "3", "7", "8"}, names);
        EXPECT_TRUE(ran);
        return confirmed;
    }

    // Members are destroyed in reverse order. FStore goes first, so the module's save at its end
    // writes into FExeDir's directory while that directory still exists.
    test::TTempExeDir FExeDir;
    test::TTempConfigHome FConfigHome;
    test::TScriptedPresenter FPresenter;
    QWidget FOwner;
    std::optional<tasks::TTaskStoreModule> FStore;
};

}  // namespace

TEST_F(TasksEditorTest, AnEmptyListAndANewRow) {
    Start("");
    const bool confirmed = Run([&](TTasksEditForm& form) {
        EXPECT_EQ(form.windowTitle(), "Задачи");
        // As designed, widened only as far as the pharmacy names need.
        EXPECT_GE(form.width(), 273);
        EXPECT_EQ(form.height(), 210);
        EXPECT_EQ(form.geometry().center(), FOwner.geometry().center());
        EXPECT_EQ(form.mtblTasks->RecordCount(), 0);
        EXPECT_TRUE(form.acAdd->isEnabled());
        EXPECT_FALSE(form.acDelete->isEnabled());
        EXPECT_FALSE(form.btnDelete->isEnabled());
        EXPECT_EQ(form.mtblTasks->headerData(0, Qt::Horizontal).toString(), "ID на обекта");
        EXPECT_EQ(form.mtblTasks->headerData(1, Qt::Horizontal).toString(), "Час на задача");
        EXPECT_GE(form.dgrTasks->columnWidth(0), 96);
        EXPECT_EQ(form.dgrTasks->columnWidth(1), 100);
        EXPECT_GE(form.dgrTasks->viewport()->width(),
                  form.dgrTasks->columnWidth(0) + form.dgrTasks->columnWidth(1));
        // "-2" for all pharmacies is inserted after the placeholder's "0", ahead of the ids passed
        // to the editor.
        EXPECT_EQ(form.dgrTasks->Columns(0).KeyList, QStringList({"0", "-2", "3", "7", "8"}));
        EXPECT_EQ(form.dgrTasks->Columns(0).PickList,
                  QStringList({"Изберете обект...", "Всички", "Аптека Три", "Аптека Седем",
                               "Аптека Осем"}));
        for (const auto& [action, hint] :
             {std::pair{form.acAdd, "Добави"}, std::pair{form.acDelete, "Изтрий"},
              std::pair{form.acClose, "Затвори"}, std::pair{form.acOK, "Потвърди"}}) {
            EXPECT_EQ(action->toolTip(), hint);
        }
        EXPECT_EQ(form.acAdd->shortcut(), QKeySequence(Qt::Key_F5));
        EXPECT_EQ(form.acDelete->shortcut(), QKeySequence(Qt::Key_F8));
        EXPECT_EQ(form.acOK->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
        for (components::TNxBitBtn* button :
             {form.btnAdd, form.btnDelete, form.btnCancel, form.btnClose}) {
            EXPECT_EQ(button->Glyph().size(), QSize(36, 18));
        }

        // F5 appends a row in insert state; the row's pharmacy starts as the all-pharmacies entry,
        // and its time starts empty.
        Key(Qt::Key_F5);
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsInsert);
        EXPECT_EQ(Shown(form), QStringList({"Всички "}));
        EXPECT_TRUE(form.acDelete->isEnabled());
        EXPECT_EQ(form.WorkingCopy().Count(), 1);  // the new row's task, at once

        // Escape takes the new row and its task away; the working copy is as it was.
        Key(Qt::Key_Escape);
        EXPECT_EQ(form.mtblTasks->RecordCount(), 0);
        EXPECT_EQ(form.WorkingCopy().Count(), 0);
        EXPECT_TRUE(form.isVisible());

        // An unchanged new row is discarded on confirming.
        Key(Qt::Key_F5);
        Key(Qt::Key_Return, Qt::ControlModifier);
    });
    // Confirming drops the unchanged new row, so the global store stays empty and saving it leaves
    // a zero-byte file.
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(tasks::GlobalTaskStore->Count(), 0);
    tasks::GlobalTaskStore->Save();
    EXPECT_EQ(FExeDir.ReadFile(kTasksFile), QByteArray());
}

TEST_F(TasksEditorTest, EscapeOutsideAnInsertConfirmsTheFileUnchanged) {
    Start("12;08:30\r\n-2;23:05\r\n");
    const bool confirmed = Run([&](TTasksEditForm& form) {
        // Id 12 is not among the editor's ids, so the row shows its raw key.
        EXPECT_EQ(Shown(form), QStringList({"12 08:30:00", "Всички 23:05:00"}));
        Key(Qt::Key_F5);
        Key(Qt::Key_Escape);  // removes the new row
        EXPECT_EQ(form.WorkingCopy().Count(), 2);
        // Outside an insert, Escape closes the dialog as confirmed rather than cancelled.
        Key(Qt::Key_Escape);  // confirms
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_TRUE(confirmed);
    tasks::GlobalTaskStore->Save();
    EXPECT_EQ(FExeDir.ReadFile(kTasksFile), QByteArray("12;08:30\r\n-2;23:05\r\n"));
}

TEST_F(TasksEditorTest, ANewRowWithoutAPharmacyOrAtTheSameTimeIsRefused) {
    Start("3;08:30\r\n-2;09:00\r\n");
    const bool confirmed = Run([&](TTasksEditForm& form) {
        // The placeholder id "0" is refused with an error, and the row stays in insert.
        AddRow(form, "0", "07:00");
        EXPECT_EQ(FPresenter.Errors, QStringList({"Моля, изберете обект!"}));
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsInsert);  // stays in editing

        // Row 2 is the new row. At 08:30 it collides with pharmacy 3's task, so the same-time
        // error appears.
        ChoosePharmacy(form, 2, "7");
        Key(Qt::Key_Tab);
        Type("08:30");
        Key(Qt::Key_Return);
        EXPECT_EQ(FPresenter.Errors.mid(1), QStringList({kSameTime}));
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsInsert);

        // 08:40 is near 08:30: "Да" stays to change it; 08:41 is stored without a question.
        FPresenter.WarningAnswers = {true};
        ClickCell(form, 2, 1);
        Key(Qt::Key_Return);
        Type("08:40");
        Key(Qt::Key_Return);
        EXPECT_EQ(FPresenter.Warnings, QStringList({kNear}));
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsInsert);
        EXPECT_TRUE(form.dgrTasks->Contains(QApplication::focusWidget()));
        Key(Qt::Key_Home);
        Key(Qt::Key_End, Qt::ShiftModifier);
        Type("08:41");
        Key(Qt::Key_Return);
        EXPECT_EQ(FPresenter.Warnings.size(), 1);
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsBrowse);

        // The 08:30 row with another pharmacy and its own time: no question.
        ChoosePharmacy(form, 0, "8");
        Key(Qt::Key_Return);
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(FPresenter.Warnings.size(), 1);
        EXPECT_EQ(FPresenter.Errors.size(), 2);
        Key(Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_TRUE(confirmed);
    // Edited tasks keep their places in the store, and the new task comes last.
    EXPECT_EQ(Lines(*tasks::GlobalTaskStore),
              QStringList({"8;08:30 00.000", "-2;09:00 00.000", "7;08:41 00.000"}));
}

TEST_F(TasksEditorTest, TenMinutesApartIsNearButNotAcrossMidnight) {
    Start("3;08:30\r\n5;23:50\r\n6;23:59\r\n");
    const bool confirmed = Run([&](TTasksEditForm& form) {
        // 08:41 is eleven minutes from 08:30. 00:00 is compared with 23:50 and 23:59 without
        // wrapping past midnight, so neither counts as near.
        AddRow(form, "7", "08:41");
        AddRow(form, "7", "00:00");
        EXPECT_TRUE(FPresenter.Warnings.isEmpty());
        // Ten minutes exactly counts as near. With no queued answer the row is still stored, which
        // gives six tasks.
        AddRow(form, "8", "08:20");  // exactly ten minutes before 08:30
        EXPECT_EQ(FPresenter.Warnings.size(), 1);
        Key(Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(tasks::GlobalTaskStore->Count(), 6);
    EXPECT_TRUE(FPresenter.Errors.isEmpty());
}

TEST_F(TasksEditorTest, SecondsApartIsAWarningAndTheFileHasMinutes) {
    Start("3;08:30\r\n");
    const bool confirmed = Run([&](TTasksEditForm& form) {
        // Times differing only in seconds are not equal, so this raises the near warning, not the
        // same-time error. Both tasks then save as 08:30 in the file.
        AddRow(form, "7", "08:30:15");
        EXPECT_TRUE(FPresenter.Errors.isEmpty());
        EXPECT_EQ(FPresenter.Warnings, QStringList({kNear}));
        EXPECT_EQ(Shown(form), QStringList({"Аптека Три 08:30:00", "Аптека Седем 08:30:15"}));
        Key(Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(Lines(*tasks::GlobalTaskStore), QStringList({"3;08:30 00.000", "7;08:30 15.000"}));
    tasks::GlobalTaskStore->Save();
    EXPECT_EQ(FExeDir.ReadFile(kTasksFile), QByteArray("3;08:30\r\n7;08:30\r\n"));
}

TEST_F(TasksEditorTest, AfterSortingTheRowShownIsTheTaskChanged) {
    Start("3;08:30\r\n7;12:00\r\n8;10:00\r\n");
    const bool confirmed = Run([&](TTasksEditForm& form) {
        // A second click on the same title reverses the order; descending time shows the smUp
        // marker, and the other column's marker is cleared.
        ClickTitle(form, 1);
        ClickTitle(form, 1);  // descending
        EXPECT_EQ(form.dgrTasks->Columns(1).SortMarker, components::TSortMarker::smUp);
        EXPECT_EQ(form.dgrTasks->Columns(0).SortMarker, components::TSortMarker::smNone);
        EXPECT_EQ(Shown(form), QStringList({"Аптека Седем 12:00:00", "Аптека Осем 10:00:00",
                                            "Аптека Три 08:30:00"}));
        // The middle row: the 10:00 task of pharmacy 8 becomes 10:30.
        ClickCell(form, 1, 1);
        Key(Qt::Key_Return);
        Type("10:30");
        Key(Qt::Key_Return);
        EXPECT_EQ(form.CurrentTask()->PharmID, 8);
        // The last row shown goes.
        ClickCell(form, 2, 1);
        Key(Qt::Key_F8);
        EXPECT_EQ(Shown(form), QStringList({"Аптека Седем 12:00:00", "Аптека Осем 10:30:00"}));
        Key(Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(Lines(*tasks::GlobalTaskStore), QStringList({"7;12:00 00.000", "8;10:30 00.000"}));
}

TEST_F(TasksEditorTest, SortingKeepsTheCurrentTask) {
    Start("3;08:30\r\n8;10:00\r\n7;12:00\r\n");
    const bool confirmed = Run([&](TTasksEditForm& form) {
        ClickCell(form, 1, 1);  // pharmacy 8 at 10:00
        // The first pass sorts by time and the second by pharmacy. Each time the current row
        // follows pharmacy 8's task, and the grid's current row matches RecNo.
        for (const int clicks : {1, 2}) {
            ClickTitle(form, clicks == 1 ? 1 : 0);
            EXPECT_EQ(form.CurrentTask()->PharmID, 8) << clicks;
            EXPECT_EQ(form.dgrTasks->currentIndex().row(), form.mtblTasks->RecNo()) << clicks;
        }
        ClickTitle(form, 1);
        ClickTitle(form, 1);  // descending: the 10:00 task stays in the middle
        EXPECT_EQ(form.mtblTasks->RecNo(), 1);
        EXPECT_EQ(form.CurrentTask()->PharmID, 8);
        Key(Qt::Key_F8);
        EXPECT_EQ(Shown(form), QStringList({"Аптека Седем 12:00:00", "Аптека Три 08:30:00"}));
        Key(Qt::Key_Return, Qt::ControlModifier);
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(Lines(*tasks::GlobalTaskStore), QStringList({"3;08:30 00.000", "7;12:00 00.000"}));
}

TEST_F(TasksEditorTest, EscapeWhileEditingPostsAndConfirms) {
    Start("3;08:30\r\n7;12:00\r\n");
    const bool confirmed = Run([&](TTasksEditForm& form) {
        ClickCell(form, 1, 1);
        Key(Qt::Key_Return);
        // Only digits enter the time field, so 1, 3, 0 and 5 become 13:05.
        Type("ab1x3:0c5");  // letters do nothing in the time column
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsEdit);
        // While a row is being edited, Escape posts it and confirms the dialog in one step.
        Key(Qt::Key_Escape);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(Lines(*tasks::GlobalTaskStore), QStringList({"3;08:30 00.000", "7;13:05 00.000"}));

    // A check that refuses keeps the dialog open; a wrong time is not taken.
    const bool second = Run([&](TTasksEditForm& form) {
        ClickCell(form, 1, 1);
        Key(Qt::Key_Return);
        // 08:30 collides with pharmacy 3. The error keeps the dialog open with the row still in
        // edit, and nothing is posted.
        Type("08:30");
        Key(Qt::Key_Escape);
        EXPECT_EQ(FPresenter.Errors, QStringList({kSameTime}));
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsEdit);
        Key(Qt::Key_Return);  // the editor comes back
        // 25:00 is no time of day, so Enter keeps the text in the cell and no check runs.
        Type("25:00");
        Key(Qt::Key_Return);
        // Not taken: no check ran, and the text waits in the cell to be corrected.
        EXPECT_EQ(FPresenter.Errors.size(), 1);
        EXPECT_EQ(FocusedText(), "25:00");
        Key(Qt::Key_Home);
        Key(Qt::Key_End, Qt::ShiftModifier);
        Type("14:00");
        Key(Qt::Key_Return);
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsBrowse);
        // Cancel leaves GlobalTaskStore alone.
        QTest::mouseClick(form.btnCancel, Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_FALSE(second);
    EXPECT_EQ(Lines(*tasks::GlobalTaskStore), QStringList({"3;08:30 00.000", "7;13:05 00.000"}));
}

TEST_F(TasksEditorTest, ATextThatIsNoTimeOfDayStaysInItsCellUntilCorrected) {
    Start("5;00:00\r\n");
    const bool confirmed = Run([&](TTasksEditForm& form) {
        Key(Qt::Key_F5);
        ChoosePharmacy(form, 1, "7");
        Key(Qt::Key_Tab);
        Type("25:00");
        // Every way out of the cell leaves the text in it and the row in editing; no check
        // runs on a time never typed (00:00 is taken by the other task).
        const std::pair<const char*, std::function<void()>> ways[] = {
            {"Enter", [] { Key(Qt::Key_Return); }},
            {"Tab", [] { Key(Qt::Key_Tab); }},
            {"Up", [] { Key(Qt::Key_Up); }},
            {"another row", [&] { ClickCell(form, 0, 0); }},
            {"the pharmacy cell", [&] { ClickCell(form, 1, 0); }},
            {"F5", [] { Key(Qt::Key_F5); }},
            {"Ctrl+Enter", [] { Key(Qt::Key_Return, Qt::ControlModifier); }},
            {"the sort title", [&] { ClickTitle(form, 1); }},
        };
        for (const auto& [way, act] : ways) {
            act();
            EXPECT_TRUE(form.isVisible()) << way;
            EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsInsert) << way;
            EXPECT_EQ(form.mtblTasks->RecNo(), 1) << way;
            EXPECT_EQ(form.mtblTasks->RecordCount(), 2) << way;
            EXPECT_EQ(FocusedText(), "25:00") << way;
            EXPECT_TRUE(FPresenter.Errors.isEmpty()) << way;
        }
        EXPECT_EQ(form.dgrTasks->Columns(1).SortMarker, components::TSortMarker::smNone);

        // The operator's way of typing 08:30 is taken.
        Key(Qt::Key_Home);
        Key(Qt::Key_End, Qt::ShiftModifier);
        // Four digits with no colon are read as 08:30.
        Type("0830");
        Key(Qt::Key_Return);
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Shown(form), QStringList({"5 00:00:00", "Аптека Седем 08:30:00"}));

        // Escape takes a new row away with its text; F8 deletes a row with its text.
        for (const int key : {Qt::Key_Escape, Qt::Key_F8}) {
            Key(Qt::Key_F5);
            ChoosePharmacy(form, 2, "8");
            Key(Qt::Key_Tab);
            Type("99");
            Key(key);
            EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsBrowse);
            EXPECT_EQ(form.mtblTasks->RecordCount(), 2);
            EXPECT_EQ(form.WorkingCopy().Count(), 2);
            EXPECT_FALSE(form.dgrTasks->EditorMode());
        }

        // An existing row keeps a wrong text too: Escape does not confirm the dialog then.
        ClickCell(form, 1, 1);
        Key(Qt::Key_Return);
        Type("0860");
        Key(Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsEdit);
        EXPECT_EQ(FocusedText(), "0860");
        Key(Qt::Key_Backspace);
        Key(Qt::Key_Backspace);
        Type("45");
        Key(Qt::Key_Escape);  // stored, and the dialog confirmed
        EXPECT_FALSE(form.isVisible());
    });
    EXPECT_TRUE(confirmed);
    EXPECT_TRUE(FPresenter.Errors.isEmpty());
    EXPECT_EQ(Lines(*tasks::GlobalTaskStore), QStringList({"5;00:00 00.000", "7;08:45 00.000"}));
}

TEST_F(TasksEditorTest, EscapeInABoxAnswersTheBoxOnly) {
    Start("3;08:30\r\n");
    // With no presenter the program's own QMessageBox appears, so the timer below answers it with
    // Escape.
    app::SetPresenter(nullptr);  // the program's own boxes, answered with Escape
    QStringList texts;
    QList<QPointer<QMessageBox>> seen;
    QObject watching;  // ends the watch with the test
    // The function re-arms itself every 10 ms on watching, and watching's destruction at the end
    // of the test stops it. A box seen a second time, or any box beyond three, is closed as Cancel
    // so the test cannot hang.
    std::function<void()> answer = [&] {
        QTimer::singleShot(10, &watching, answer);  // also while a box over a box is open
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        if (seen.contains(box) || seen.size() >= 3) {
            box->done(QMessageBox::Cancel);  // one that Escape did not close: give up on it
            return;
        }
        seen << box;
        texts << box->text();
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Escape);
    };
    QTimer::singleShot(0, &watching, answer);
    Run([&](TTasksEditForm& form) {
        AddRow(form, "7", "08:30");  // the same-time error: Escape closes it
        EXPECT_EQ(texts, QStringList({kSameTime}));
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsInsert);
        form.activateWindow();  // the desktop gives the form the focus back after a box
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

        // The ten-minute warning: Escape is "&Не", the row is stored.
        ClickCell(form, 1, 1);
        Key(Qt::Key_Return);
        Type("08:35");
        Key(Qt::Key_Return);
        EXPECT_EQ(texts, QStringList({kSameTime, kNear}));
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Shown(form), QStringList({"Аптека Три 08:30:00", "Аптека Седем 08:35:00"}));
    });
}

TEST_F(TasksEditorTest, TheBoxesAskInBulgarianAndAltNAnswersNo) {
    Start("3;08:30\r\n7;12:00\r\n");
    app::SetPresenter(nullptr);  // the program's own boxes
    struct TAnswer {
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // Queued in order: Alt+N on the first delete confirmation, Enter on the second, and Alt+N on
    // the near warning.
    std::deque<TAnswer> answers = {{Qt::Key_N, Qt::AltModifier},
                                   {Qt::Key_Return, Qt::NoModifier},
                                   {Qt::Key_N, Qt::AltModifier}};
    QStringList boxes;  // caption, text and buttons of each box
    QList<QPointer<QMessageBox>> seen;
    int unanswered = 0;
    QObject watching;  // ends the watch with the test
    std::function<void()> answer = [&] {
        QTimer::singleShot(10, &watching, answer);
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box is answered only when it is active, so the key reaches it.
        if (!box || !box->isVisible() || !box->isActiveWindow()) {
            return;
        }
        // Any box beyond the queue, or one seen again, counts as unanswered, and the test expects
        // that count to be zero.
        if (seen.contains(box) || answers.empty()) {
            ++unanswered;
            box->done(QMessageBox::Cancel);  // one that the key did not answer
            return;
        }
        seen << box;
        QStringList buttons;
        for (const QAbstractButton* button : box->buttons()) {
            buttons << button->text();
        }
        boxes << box->windowTitle() + " | " + box->text() + " | " + buttons.join(", ");
        const TAnswer next = answers.front();
        answers.pop_front();
        QTest::keyClick(box, static_cast<Qt::Key>(next.key), next.modifiers);
    };
    QTimer::singleShot(0, &watching, answer);
    Run([&](TTasksEditForm& form) {
        ClickCell(form, 0, 0);
        Key(Qt::Key_Delete, Qt::ControlModifier);  // Alt+N: kept
        EXPECT_EQ(form.mtblTasks->RecordCount(), 2);
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        Key(Qt::Key_Delete, Qt::ControlModifier);  // Enter: "&Да"
        EXPECT_EQ(Shown(form), QStringList({"Аптека Седем 12:00:00"}));
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        AddRow(form, "8", "12:05");  // the ten-minute warning; Alt+N stores the row
        EXPECT_EQ(form.mtblTasks->State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Shown(form), QStringList({"Аптека Седем 12:00:00", "Аптека Осем 12:05:00"}));
    });
    // Each box is compared verbatim as its caption, text and button labels.
    const QString confirmation = "Потвърждение | Изтриване на записа? | &Да, &Не";
    EXPECT_EQ(boxes, QStringList({confirmation, confirmation,
                                  "Предупреждение | " + kNear + " | &Дa, &Не"}));
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(unanswered, 0);
}

TEST_F(TasksEditorTest, ARowWithoutATaskCannotBeDeleted) {
    Start("3;08:30\r\n");
    Run([&](TTasksEditForm& form) {
        // A row made while the table's events were off has no task.
        auto afterInsert = form.mtblTasks->AfterInsert;
        form.mtblTasks->AfterInsert = nullptr;
        form.mtblTasks->Append();
        form.mtblTasks->AfterInsert = afterInsert;
        form.mtblTasks->SetFieldValue("TASK_TIME", QTime(11, 0));
        form.mtblTasks->Post();
        Key(Qt::Key_F8);
        EXPECT_EQ(FPresenter.Errors, QStringList({"Грешка при изтриване на задача!"}));
        EXPECT_EQ(form.mtblTasks->RecordCount(), 2);
        EXPECT_EQ(form.WorkingCopy().Count(), 1);

        // A delete made in the grid asks first.
        ClickCell(form, 0, 0);
        // Ctrl+Delete asks before deleting, answered false and then true. Deleting row 0 removes
        // the task 3;08:30 and empties the working copy.
        FPresenter.ConfirmationAnswers = {false, true};
        Key(Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(form.mtblTasks->RecordCount(), 2);
        Key(Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(form.mtblTasks->RecordCount(), 1);
        EXPECT_EQ(form.WorkingCopy().Count(), 0);
        EXPECT_EQ(FPresenter.Confirmations,
                  QStringList({"Изтриване на записа?", "Изтриване на записа?"}));
    });
}

TEST_F(TasksEditorTest, TheGridLayoutSurvivesASecondOpening) {
    Start("3;08:30\r\n");
    int widened = 0;
    Run([&](TTasksEditForm& form) {
        QHeaderView* header = form.dgrTasks->horizontalHeader();
        // The border's pixel is the last pixel of section 0. Dragging it 30 pixels to the right
        // widens the pharmacy column by 30.
        const int border = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
        widened = header->sectionSize(0) + 30;
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border, 5));
        QTest::mouseMove(header->viewport(), QPoint(border + 30, 5));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(border + 30, 5));
        EXPECT_EQ(form.dgrTasks->columnWidth(0), widened);
        Key(Qt::Key_Return, Qt::ControlModifier);
    });
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kLayoutKey));
    // The second comma field is the column width. The default value holds two fields, checked only
    // as a positive number and "1".
    EXPECT_EQ(reg.ReadString("dgrTasks.PHARM_ID"), QString("0,%1,1,1,1,7,0").arg(widened));
    EXPECT_EQ(reg.ReadString("dgrTasks.TASK_TIME"), "1,100,0,1,0,7,0");
    const QStringList rowLayout = reg.ReadString("").split(',');
    ASSERT_EQ(rowLayout.size(), 2);
    EXPECT_GT(rowLayout[0].toInt(), 0);
    EXPECT_EQ(rowLayout[1], "1");
    // No placement of the window is kept: it opens centred on its owner.
    platform::TRegistry form;
    ASSERT_TRUE(
        form.OpenKeyReadOnly("Software\\Brenwick\\Orvenix\\ocentral_repl_fixer\\TasksEditForm"));
    EXPECT_TRUE(form.GetValueNames().isEmpty());

    // Stored positions and widths come back; the rest of a value does not matter.
    ASSERT_TRUE(reg.OpenKey("\\" + kLayoutKey, false));
    // The first field places the column and the second gives its width. A width that is not a
    // number, as in "0,x", leaves the designed 100.
    reg.WriteString("dgrTasks.PHARM_ID", "1,80,2,0,9,3,5");
    reg.WriteString("dgrTasks.TASK_TIME", "0,x");
    Run([&](TTasksEditForm& form) {
        EXPECT_EQ(form.dgrTasks->columnWidth(0), 80);
        EXPECT_EQ(form.dgrTasks->columnWidth(1), 100);
        EXPECT_EQ(form.dgrTasks->ColumnPosition(0), 1);
        EXPECT_EQ(form.dgrTasks->ColumnPosition(1), 0);
        EXPECT_FALSE(form.dgrTasks->isColumnHidden(0));
    });
}

TEST_F(TasksEditorTest, TheFirstLayoutFitsTheLongestNameAndAStoredLayoutWins) {
    Start("7;08:30\r\n");
    const QString longest = "Аптека Студентски град - Младост 4";
    const QStringList names = {"Изберете обект...", "Аптека Младост", longest, "Осем"};
    // Whether a name shows whole in the pharmacy column's cells and in its cell editor.
    const auto fits = [&](TTasksEditForm& form, const QString& name) {
        // A name fits when its text width plus a focus-frame margin, plus one pixel on each side,
        // is within the column width.
        const int margin = form.dgrTasks->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
        return form.dgrTasks->fontMetrics().horizontalAdvance(name) + 2 * margin <=
               form.dgrTasks->columnWidth(0);
    };
    Run(
        [&](TTasksEditForm& form) {
            for (const QString& name : names) {
                EXPECT_TRUE(fits(form, name)) << name.toStdString();
            }
            // Both columns in view, within the screen.
            EXPECT_GE(form.dgrTasks->viewport()->width(),
                      form.dgrTasks->columnWidth(0) + form.dgrTasks->columnWidth(1));
            // The dialog's frame must lie inside the screen's available area.
            EXPECT_TRUE(form.screen()->availableGeometry().contains(form.frameGeometry()));
            // The drop-down of the row shows the name whole.
            ChoosePharmacy(form, 0, "7");
            auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
            ASSERT_NE(combo, nullptr);
            EXPECT_EQ(combo->currentText(), longest);
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.frame = combo->hasFrame();
            option.currentText = combo->currentText();
            const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                               QStyle::SC_ComboBoxEditField, combo);
            // The combo box's edit field must be at least as wide as the longest name's text.
            EXPECT_GE(field.width(), combo->fontMetrics().horizontalAdvance(longest));
            Key(Qt::Key_Return, Qt::ControlModifier);
        },
        names);

    // A layout stored since wins over the names.
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + kLayoutKey, false));
    // A stored width of 80 is used even though the longest name no longer fits in it.
    reg.WriteString("dgrTasks.PHARM_ID", "0,80,1,1,1,7,0");
    Run([&](TTasksEditForm& form) { EXPECT_EQ(form.dgrTasks->columnWidth(0), 80); }, names);
}
