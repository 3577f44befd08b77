/*
 * Tests the object combo box in a small form: a line edit first in the tab order, followed by two
 * combo boxes with the same three rows and keys 0, 5 and 7. FFirst's operator changes are counted
 * in FChanges, and its reported key changes, as (old, new) points, are collected in FKeyChanges.
 * TBoundTask's Qt properties are what the combo boxes bind to, which is why the moc output is
 * included at the end of the file. The tests cover key lookup, reporting changes once on leaving,
 * Enter as Tab, Ctrl+A, and binding errors. They also cover writing the key on leaving, refreshing
 * the other bound control, and a read-only property that keeps the operator in the control.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "app/Application.h"
#include "components/NxObjectComboBox.h"
#include "platform/Errors.h"

using namespace orvx;
using components::TNxObjectComboBox;

namespace orvx::test {

// An object whose properties the combo boxes bind to.
class TBoundTask : public QObject {
    Q_OBJECT
    Q_PROPERTY(int PharmID MEMBER PharmID)
    Q_PROPERTY(qint64 BigID MEMBER BigID)
    Q_PROPERTY(QString Name MEMBER Name)
    Q_PROPERTY(int FixedID READ FixedID)
public:
    // FixedID has a READ accessor but no WRITE, which makes it the read-only property for the last
    // test.
    int FixedID() const { return 7; }
    int PharmID = 5;
    qint64 BigID = 0;
    QString Name;
};

}  // namespace orvx::test

namespace {

using orvx::test::TBoundTask;

class ObjectComboBoxTest : public ::testing::Test {
protected:
    ObjectComboBoxTest() {
        auto* layout = new QVBoxLayout(&FForm);
        FEdit = new QLineEdit(&FForm);  // first in the tab order: it has the focus at the start
        layout->addWidget(FEdit);
        for (TNxObjectComboBox* combo :
             {FFirst = new TNxObjectComboBox(&FForm), FSecond = new TNxObjectComboBox(&FForm)}) {
            combo->SetItems({"Изберете обект...", "Пета", "Седма"});
            // KeyValues() is assigned through the returned reference. The keys are strings, and
            // each one must parse as a number when its row is picked.
            combo->KeyValues() = QStringList({"0", "5", "7"});
            combo->SetKeyValue(0);
            layout->addWidget(combo);
        }
        FFirst->setObjectName("cbxFirst");
        FSecond->setObjectName("cbxSecond");
        FForm.show();
        FForm.activateWindow();
        // The form must be active, or the focus changes and key clicks below would not reach the
        // combo boxes.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&FForm));
        // The connections are made after the initial SetKeyValue(0) calls, so the counters start
        // at zero.
        QObject::connect(FFirst, &TNxObjectComboBox::OnChange, [this] { ++FChanges; });
        QObject::connect(FFirst, &TNxObjectComboBox::OnKeyValueChanged,
                         [this](int oldKey, int newKey) { FKeyChanges << QPoint(oldKey, newKey); });
    }

    // The object is set before the property name, and the value is read as soon as the name is
    // set. The function returns the EConvertError message, or "<no error>" when binding succeeded.
    static QString BindingError(TNxObjectComboBox* combo, QObject* object, const QString& name) {
        try {
            combo->SetBoundObject(object);
            combo->SetDataProperty(name);
        } catch (const EConvertError& e) {
            return e.Message();
        }
        return "<no error>";
    }

    QWidget FForm;
    TNxObjectComboBox* FFirst;
    TNxObjectComboBox* FSecond;
    QLineEdit* FEdit;
    int FChanges = 0;
    QList<QPoint> FKeyChanges;
};

}  // namespace

TEST_F(ObjectComboBoxTest, KeyValueSelectsTheRowWithThatKey) {
    TNxObjectComboBox fresh;
    // An unconfigured box has key -1, Enter acts as Tab, and its focus colour is the palette's
    // tool-tip base colour.
    EXPECT_EQ(fresh.KeyValue(), -1);
    EXPECT_TRUE(fresh.EnterAsTab());
    EXPECT_EQ(fresh.FocusColor(), QApplication::palette().color(QPalette::ToolTipBase));

    FFirst->SetKeyValue(7);
    EXPECT_EQ(FFirst->currentIndex(), 2);
    FFirst->SetKeyValue(0);
    EXPECT_EQ(FFirst->currentIndex(), 0);
    // A key with no matching row clears the selection to -1 but is still kept as the key.
    FFirst->SetKeyValue(9);
    EXPECT_EQ(FFirst->currentIndex(), -1);
    EXPECT_EQ(FFirst->KeyValue(), 9);
    EXPECT_EQ(FChanges, 0);  // setting the key is no change by the operator

    // Fewer keys than rows: the key alone changes, and a picked row has no key.
    FFirst->KeyValues() = QStringList({"0", "5"});
    FFirst->SetKeyValue(0);
    FFirst->SetKeyValue(5);
    EXPECT_EQ(FFirst->currentIndex(), -1);
    EXPECT_EQ(FFirst->KeyValue(), 5);
    FFirst->setFocus();
    QTest::keyClick(FFirst, Qt::Key_Down);
    EXPECT_EQ(FFirst->currentIndex(), 0);
    EXPECT_EQ(FFirst->KeyValue(), -1);
    EXPECT_EQ(FChanges, 1);

    // A key that is not a number fails when its row is picked.
    FFirst->KeyValues() = QStringList({"0", "x5", "7"});
    // The failing conversion of "x5" happens inside a key handler. With escaped exceptions
    // dropped, the selection still moves to row 1, and the key becomes -1.
    app::SetDropEscapedExceptions(true);
    QTest::keyClick(FFirst, Qt::Key_Down);
    EXPECT_EQ(FFirst->currentIndex(), 1);
    EXPECT_EQ(FFirst->KeyValue(), -1);
}

TEST_F(ObjectComboBoxTest, OperatorChangesAreReportedOnceOnLeaving) {
    const QColor normal = FSecond->Color();
    FFirst->SetKeyValue(0);
    FFirst->setFocus();
    // While focused, the box shows its focus colour. After the focus leaves, it is back to the
    // colour FSecond shows.
    EXPECT_EQ(FFirst->Color(), FFirst->FocusColor());
    QTest::keyClick(FFirst, Qt::Key_Down);
    QTest::keyClick(FFirst, Qt::Key_Down);
    EXPECT_EQ(FFirst->KeyValue(), 7);
    // Each key press counts as a change, but the key change is reported only once on leaving, as
    // from 0 to 7.
    EXPECT_EQ(FChanges, 2);
    EXPECT_TRUE(FKeyChanges.isEmpty());
    QTest::keyClick(FFirst, Qt::Key_Tab);
    EXPECT_TRUE(FSecond->hasFocus());
    EXPECT_EQ(FKeyChanges, QList<QPoint>({{0, 7}}));
    EXPECT_EQ(FFirst->Color(), normal);

    // Changed and changed back: nothing to report.
    QTest::keyClick(FSecond, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_TRUE(FFirst->hasFocus());
    // Up then Down returns to 7, the key held on entering, so leaving adds no report.
    QTest::keyClick(FFirst, Qt::Key_Up);
    QTest::keyClick(FFirst, Qt::Key_Down);
    QTest::keyClick(FFirst, Qt::Key_Tab);
    EXPECT_EQ(FKeyChanges.size(), 1);

    // Enter and Shift+Enter move the focus while the list is closed.
    FFirst->setFocus();
    QTest::keyClick(FFirst, Qt::Key_Return);
    EXPECT_TRUE(FSecond->hasFocus());
    // Enter from the last combo box wraps around to the line edit, the first widget in the tab
    // order.
    QTest::keyClick(FSecond, Qt::Key_Enter);
    EXPECT_TRUE(FEdit->hasFocus());
    FSecond->setFocus();
    QTest::keyClick(FSecond, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_TRUE(FFirst->hasFocus());
    FFirst->SetEnterAsTab(false);
    QTest::keyClick(FFirst, Qt::Key_Return);
    EXPECT_TRUE(FFirst->hasFocus());
}

TEST_F(ObjectComboBoxTest, CtrlASelectsTheTypedText) {
    FFirst->setEditable(true);
    FFirst->setFocus();
    QTest::keyClicks(FFirst, "Pet");
    // Typed text that matches no row's text gives key -1.
    EXPECT_EQ(FFirst->KeyValue(), -1);  // the text is no row's text
    QTest::keyClick(FFirst, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(FFirst->lineEdit()->selectedText(), FFirst->currentText());
    EXPECT_FALSE(FFirst->currentText().isEmpty());
}

TEST_F(ObjectComboBoxTest, BindingFailsForAMissingOrNonIntegerProperty) {
    TBoundTask task;
    // The message is prefixed with the control's object name, and the box stays unbound after
    // either failure.
    EXPECT_EQ(BindingError(FFirst, &task, "Missing"),
              "Control: cbxFirst [Class TBoundTask does not define a property named: Missing!]");
    EXPECT_EQ(BindingError(FFirst, &task, "Name"),
              "Control: cbxFirst [Property must be of type Integer.]");
    EXPECT_FALSE(FFirst->IsBound());
    // A qint64 property is accepted as an integer, and its value 0 is read immediately.
    EXPECT_EQ(BindingError(FFirst, &task, "BigID"), "<no error>");
    EXPECT_EQ(FFirst->KeyValue(), 0);  // read at once
}

TEST_F(ObjectComboBoxTest, LeavingWritesTheKeyAndTheFormRefreshesTheOtherBoundControls) {
    TBoundTask task;
    // Property names match regardless of case: "pharmid" binds to PharmID, which starts at 5, so
    // both boxes select the row for key 5.
    ASSERT_EQ(BindingError(FFirst, &task, "pharmid"), "<no error>");
    ASSERT_EQ(BindingError(FSecond, &task, "PharmID"), "<no error>");
    EXPECT_EQ(FFirst->KeyValue(), 5);
    EXPECT_EQ(FSecond->currentIndex(), 1);

    FFirst->setFocus();
    QTest::keyClick(FFirst, Qt::Key_Down);
    EXPECT_EQ(task.PharmID, 5);  // not before leaving
    // The key is written to the object only on leaving. After that, the other box bound to the
    // same property shows the new value too.
    QTest::keyClick(FFirst, Qt::Key_Tab);
    EXPECT_EQ(task.PharmID, 7);
    EXPECT_EQ(FSecond->KeyValue(), 7);
    EXPECT_EQ(FSecond->currentIndex(), 2);

    // Setting the key writes it at once.
    FSecond->SetKeyValue(0);
    EXPECT_EQ(task.PharmID, 0);
    EXPECT_EQ(FFirst->currentIndex(), 0);
}

TEST_F(ObjectComboBoxTest, AReadOnlyPropertyKeepsTheOperatorInTheControl) {
    // Turned on before the failing writes, so the error raised on leaving is dropped by the
    // application instead of ending the test.
    app::SetDropEscapedExceptions(true);
    TBoundTask task;
    ASSERT_EQ(BindingError(FFirst, &task, "FixedID"), "<no error>");
    EXPECT_EQ(FFirst->KeyValue(), 7);
    try {
        // The selection changes before the write is tried, so the key is already 5 when the error
        // is thrown.
        FFirst->SetKeyValue(5);
        ADD_FAILURE() << "a read-only property was set";
    } catch (const EError& e) {
        EXPECT_EQ(e.Message(),
                  "Control: cbxFirst [Can't set property. DataProperty is a readonly property!]");
    }

    EXPECT_EQ(FFirst->KeyValue(), 5);  // selected before the write failed

    FFirst->setFocus();
    // Up moves to key 0. Leaving then tries to write 0, fails, keeps the focus in the box, and
    // reports no key change.
    QTest::keyClick(FFirst, Qt::Key_Up);
    QTest::keyClick(FFirst, Qt::Key_Tab);  // the error is dropped by the application
    QTest::qWait(20);
    EXPECT_TRUE(FFirst->hasFocus());
    EXPECT_TRUE(FKeyChanges.isEmpty());
    QTest::keyClick(FFirst, Qt::Key_Down);  // back to the key it had on entering: it may leave

    QTest::keyClick(FFirst, Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_TRUE(FSecond->hasFocus());
}

#include "ObjectComboBoxTest.moc"
