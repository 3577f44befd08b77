#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include "components/NxDBGrid.h"
#include "components/NxMemTable.h"
#include "tasks/TasksEditFrm.h"

namespace orvx::test {

// The operator's keys and clicks in the tasks editor, for its tests alone and from the main
// window.

inline constexpr char kTasksFile[] = "ocentral_repl_fixer_tasks.ini";

// The operator's keys go where the focus is.
inline void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
}

inline void Type(const QString& text) {
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, c.toLatin1());
    }
}

// The text of the control with the focus (a cell editor).
inline QString FocusedText() {
    const auto* edit = qobject_cast<const QLineEdit*>(QApplication::focusWidget());
    return edit ? edit->text() : QStringLiteral("(no text field has the focus)");
}

inline void ClickCell(tasks::TTasksEditForm& form, int row, int column) {
    const QRect cell = form.dgrTasks->visualRect(form.mtblTasks->index(row, column));
    QTest::mouseClick(form.dgrTasks->viewport(), Qt::LeftButton, {}, cell.center());
}

inline void ClickTitle(tasks::TTasksEditForm& form, int column) {
    QHeaderView* header = form.dgrTasks->horizontalHeader();
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
}

// In the row's pharmacy cell: opens the drop-down editor and steps to the name.
inline void ChoosePharmacy(tasks::TTasksEditForm& form, int row, const QString& key) {
    ClickCell(form, row, 0);
    Key(Qt::Key_Return);  // the cell editor
    const QStringList& keys = form.dgrTasks->Columns(0).KeyList;
    const int from = static_cast<int>(
        keys.indexOf(form.mtblTasks->data(form.mtblTasks->index(row, 0), Qt::EditRole).toString()));
    const int to = static_cast<int>(keys.indexOf(key));
    for (int i = from; i != to; i += to > from ? 1 : -1) {
        Key(to > from ? Qt::Key_Down : Qt::Key_Up);
    }
}

// F5, the pharmacy, Tab to the time, the time, Enter.
inline void AddRow(tasks::TTasksEditForm& form, const QString& key, const QString& time) {
    Key(Qt::Key_F5);
    ChoosePharmacy(form, form.mtblTasks->RecNo(), key);
    Key(Qt::Key_Tab);
    Type(time);
    Key(Qt::Key_Return);
}

}  // namespace orvx::test
