/*
 * Shows items whose integer keys are kept as text in FKeyValues, one per item, and can bind its
 * key to an integer property of another object, found by name without regard to case. Choosing or
 * typing sets the key through Change; leaving the control writes a changed key to the property and
 * reports the old and new keys. Each write sends a refresh event through the whole window, so
 * every bound box rereads its property; FUpdatingKey keeps this rereading from writing the value
 * back. The box also changes colour while focused and can move on with Enter as Tab does.
 */
#include "components/NxObjectComboBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMetaProperty>
#include <QScopedValueRollback>
#include <QTimer>

#include "platform/ClassName.h"
#include "platform/Errors.h"

namespace orvx::components {
namespace {

// Integer types of any width and sign are accepted; values are written as qint32 and read with
// toInt.
bool IsIntegerType(int typeId) {
    switch (typeId) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

// The object's property of that name, found without regard to case.
QMetaProperty FindProperty(const QObject* object, const QString& name) {
    // Properties are searched in index order, inherited ones first, and the first match wins; an
    // invalid QMetaProperty means there is none.
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (QString::fromLatin1(property.name()).compare(name, Qt::CaseInsensitive) == 0) {
            return property;
        }
    }
    return {};
}

void SendDataRefresh(QWidget* widget) {
    // sendEvent delivers the event at once, so the refresh has finished when this returns.
    QEvent event(TNxObjectComboBox::kDataRefreshEvent);
    QCoreApplication::sendEvent(widget, &event);
}

// The widget, then each of its child widgets in order, each followed at once by its own.
void SendDataRefreshTree(QWidget* widget) {
    // A parent is refreshed before its children; child windows such as dialogs are skipped,
    // together with their widgets.
    SendDataRefresh(widget);
    QList<QPointer<QWidget>> children;
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) {
            children << child;  // a handler may free a control meanwhile
        }
    }
    for (const QPointer<QWidget>& child : children) {
        if (child) {
            SendDataRefreshTree(child);
        }
    }
}

}  // namespace

// The focus colour comes from the application's tooltip background; the normal colour is the box's
// own background when it is built.
TNxObjectComboBox::TNxObjectComboBox(QWidget* parent)
    : QComboBox(parent),
      FFocusColor(QApplication::palette().color(QPalette::ToolTipBase)),
      FNormalColor(palette().color(QPalette::Base)) {
    // Typed text never becomes a new item.
    setInsertPolicy(QComboBox::NoInsert);
    // activated fires only on a choice by the operator, not on setCurrentIndex, so setting the key
    // from code does not run Change.
    connect(this, &QComboBox::activated, this, &TNxObjectComboBox::Change);
}

QStringList TNxObjectComboBox::Items() const {
    QStringList items;
    for (int i = 0; i < count(); ++i) {
        items << itemText(i);
    }
    return items;
}

void TNxObjectComboBox::SetItems(const QStringList& items) {
    clear();
    addItems(items);
}

QString TNxObjectComboBox::ControlName() const {
    return objectName();
}

// The key is kept even when the key list does not match the items; then the selection is left as
// it is.
void TNxObjectComboBox::SetKeyValue(int key) {
    FKeyValue = key;
    if (FKeyValues.size() != count()) {
        return;
    }
    // With keys "10" and "20", key 20 selects item 1; key 30 is not found and clears the
    // selection.
    setCurrentIndex(static_cast<int>(FKeyValues.indexOf(QString::number(key))));
    // A key set while rereading the property is not written back.
    if (IsBound() && !FUpdatingKey) {
        WriteBoundProperty(key);
    }
}

void TNxObjectComboBox::WriteBoundProperty(int value) {
    // A read-only property raises before anything is written; whether write succeeds is not
    // checked.
    if (FPropertyReadOnly) {
        throw EError(
            QStringLiteral("Control: %1 [Can't set property. DataProperty is a readonly property!]")
                .arg(ControlName()));
    }
    {
        // The flag is raised only around the write; the broadcast after it makes this box reread
        // the property too, and that rereading raises the flag itself.
        const QScopedValueRollback updating(FUpdatingKey, true);
        FindProperty(FBoundObject, FDataProperty).write(FBoundObject, QVariant(qint32(value)));
    }
    BroadcastDataRefresh();
}

void TNxObjectComboBox::BroadcastDataRefresh() {
    SendDataRefreshTree(window());
}

void TNxObjectComboBox::SetDataProperty(const QString& name) {
    // When validation raises, the old name is put back, so a rejected binding leaves the earlier
    // one in place.
    const QString old = FDataProperty;
    FDataProperty = name;
    try {
        ValidateBinding();
    } catch (...) {
        FDataProperty = old;
        throw;
    }
}

void TNxObjectComboBox::SetBoundObject(QObject* object) {
    // As with the name, a rejected object restores the previous one.
    const QPointer<QObject> old = FBoundObject;
    FBoundObject = object;
    try {
        ValidateBinding();
    } catch (...) {
        FBoundObject = old;
        throw;
    }
}

void TNxObjectComboBox::ValidateBinding() {
    if (!IsBound()) {
        return;
    }
    const QMetaProperty property = FindProperty(FBoundObject, FDataProperty);
    if (!property.isValid()) {
        throw EConvertError(
            QStringLiteral("Control: %1 [Class %2 does not define a property named: %3!]")
                .arg(ControlName(), platform::PlainClassName(FBoundObject->metaObject()),
                     FDataProperty));
    }
    // Read-only is recorded before the type check, and a successful check sends a refresh to the
    // box itself so it shows the property's value at once.
    FPropertyReadOnly = !property.isWritable();
    if (!IsIntegerType(property.metaType().id())) {
        throw EConvertError(
            QStringLiteral("Control: %1 [Property must be of type Integer.]").arg(ControlName()));
    }
    SendDataRefresh(this);
}

void TNxObjectComboBox::RefreshKeyFromObject() {
    const QMetaProperty property = FindProperty(FBoundObject, FDataProperty);
    const int value = property.read(FBoundObject).toInt();
    const QScopedValueRollback updating(FUpdatingKey, true);
    SetKeyValue(value);
}

bool TNxObjectComboBox::event(QEvent* event) {
    // The edit field appears or changes when the box becomes editable, so it is looked for on
    // every event and connected once per edit field.
    if (lineEdit() != FWatchedEdit) {
        // Typing into the edit field of an editable box is a change by the operator.
        FWatchedEdit = lineEdit();
        if (FWatchedEdit) {
            connect(FWatchedEdit, &QLineEdit::textEdited, this, &TNxObjectComboBox::Change);
        }
    }
    if (event->type() == kDataRefreshEvent) {
        if (IsBound()) {
            RefreshKeyFromObject();
        }
        // The refresh event is taken even when the box is not bound.
        return true;
    }
    return QComboBox::event(event);
}

void TNxObjectComboBox::Change() {
    const int index = currentIndex();
    const QLocale locale;
    bool textMatches = true;
    // In an editable box the text must equal an item's text, ignoring case as the locale does;
    // otherwise the key becomes -1.
    if (isEditable()) {
        const QString text = locale.toUpper(currentText());
        textMatches = false;
        for (int i = 0; i < count() && !textMatches; ++i) {
            textMatches = locale.toUpper(itemText(i)) == text;
        }
    }
    // The key is also -1 with no selection or when the key list does not match the items. Change
    // only sets the key; the property is written when the control is left.
    if (index < 0 || !textMatches || FKeyValues.size() != count()) {
        FKeyValue = -1;
    } else {
        bool ok = false;
        const int key = FKeyValues[index].toInt(&ok);
        if (!ok) {
            throw EConvertError(
                QStringLiteral("'%1' is not a valid integer value").arg(FKeyValues[index]));
        }
        FKeyValue = key;
    }
    emit OnChange();
}

QColor TNxObjectComboBox::Color() const {
    return palette().color(QPalette::Base);
}

void TNxObjectComboBox::SetColor(const QColor& color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, color);
    colours.setColor(QPalette::Button, color);
    setPalette(colours);
    if (!hasFocus()) {
        FNormalColor = color;
    }
}

void TNxObjectComboBox::SetFocusColor(const QColor& color) {
    FFocusColor = color;
    if (hasFocus()) {
        SetColor(color);
    }
}

void TNxObjectComboBox::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    SetColor(FFocusColor);
    // Coming back from the own list, from another application or after a failed exit is no
    // entering: the key to compare with on leaving stays.
    if (!FEntered) {
        FEntered = true;
        FEnterKeyValue = FKeyValue;
    }
}

void TNxObjectComboBox::showPopup() {
    // Opening the list shows the focus colour even when the box has no focus.
    SetColor(FFocusColor);
    QComboBox::showPopup();
}

void TNxObjectComboBox::focusOutEvent(QFocusEvent* event) {
    // Opening the own list or switching to another application is no leaving.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) {
        QComboBox::focusOutEvent(event);
        return;
    }
    try {
        DoExit();
    } catch (...) {
        // Stay in the control with its text selected; the error goes on to the caller. The
        // focus comes back once the focus change under way has ended.
        if (isEditable()) {
            lineEdit()->selectAll();
        }
        // Setting focus during the focus change would be undone by it, so it is queued.
        QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
        QComboBox::focusOutEvent(event);
        throw;
    }
    FEntered = false;
    QComboBox::focusOutEvent(event);
}

void TNxObjectComboBox::DoExit() {
    SetColor(FNormalColor);
    // An unchanged key since entering writes nothing and sends no signal.
    if (FKeyValue == FEnterKeyValue) {
        return;
    }
    if (IsBound()) {
        WriteBoundProperty(FKeyValue);
    }
    emit OnKeyValueChanged(FEnterKeyValue, FKeyValue);
}

void TNxObjectComboBox::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter moves forward, Shift+Enter moves back, and only while the list is closed, so Enter
    // still picks an item in an open list.
    if (enter && FEnterAsTab && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) &&
        !view()->isVisible()) {
        focusNextPrevChild(modifiers == Qt::NoModifier);
        event->accept();
        return;
    }
    // Ctrl+A is swallowed even when the box is not editable.
    if (event->key() == Qt::Key_A && modifiers == Qt::ControlModifier) {
        if (isEditable()) {
            lineEdit()->selectAll();
        }
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

}  // namespace orvx::components
