#pragma once

#include <QColor>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

namespace orvx::components {

// A combo box whose rows carry integer keys: Items are the shown texts, KeyValues the keys as
// decimal texts, row for row, and KeyValue is the key of the selected row (-1 when nothing
// valid is selected). KeyValue can be bound to an integer property of another object
// (BoundObject, DataProperty): the key is written into it when the operator leaves the
// control, and read again when the form broadcasts the data-refresh event. The control takes
// FocusColor while it has the focus or its list is open, and Enter moves the focus on.
class TNxObjectComboBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(QString DataProperty READ DataProperty WRITE SetDataProperty)
    Q_PROPERTY(QColor FocusColor READ FocusColor WRITE SetFocusColor)
    Q_PROPERTY(QStringList KeyValues READ KeyValues WRITE SetKeyValues)
    Q_PROPERTY(int KeyValue READ KeyValue WRITE SetKeyValue)
    Q_PROPERTY(bool EnterAsTab READ EnterAsTab WRITE SetEnterAsTab)
public:
    // Tells the controls of a form that the data they show has changed.
    static constexpr QEvent::Type kDataRefreshEvent = static_cast<QEvent::Type>(0xBBFF);

    explicit TNxObjectComboBox(QWidget* parent = nullptr);

    QStringList Items() const;
    void SetItems(const QStringList& items);
    QStringList& KeyValues() { return FKeyValues; }
    const QStringList& KeyValues() const { return FKeyValues; }
    void SetKeyValues(const QStringList& keyValues) { FKeyValues = keyValues; }

    int KeyValue() const { return FKeyValue; }
    // Selects the first row with this key (none when there is no such row) without firing
    // OnChange; the selection stays as it is when KeyValues and Items differ in count. When
    // bound, writes the key into the bound property and broadcasts the data-refresh event.
    void SetKeyValue(int key);

    const QString& DataProperty() const { return FDataProperty; }
    // Fails with EConvertError when the bound object has no such property or it is not an
    // integer; the binding is then left as it was.
    void SetDataProperty(const QString& name);
    QObject* BoundObject() const { return FBoundObject; }
    void SetBoundObject(QObject* object);
    bool IsBound() const { return FBoundObject && !FDataProperty.isEmpty(); }

    QColor FocusColor() const { return FFocusColor; }
    void SetFocusColor(const QColor& color);
    bool EnterAsTab() const { return FEnterAsTab; }
    void SetEnterAsTab(bool value) { FEnterAsTab = value; }

    // The background colour; set while the control is not focused it becomes the normal one.
    QColor Color() const;
    void SetColor(const QColor& color);

    // Reads the bound property into KeyValue.
    virtual void RefreshKeyFromObject();

signals:
    // The operator changed the selection or the text.
    void OnChange();
    // On leaving, when the key changed while the control had the focus.
    void OnKeyValueChanged(int oldKeyValue, int newKeyValue);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showPopup() override;

private:
    void Change();
    void DoExit();
    void ValidateBinding();
    void WriteBoundProperty(int value);
    void BroadcastDataRefresh();
    QString ControlName() const;

    QStringList FKeyValues;
    int FKeyValue = -1;
    QString FDataProperty;
    QPointer<QObject> FBoundObject;
    bool FPropertyReadOnly = false;
    bool FUpdatingKey = false;
    QPointer<QLineEdit> FWatchedEdit;
    bool FEntered = false;  // the control has the focus as far as entering and leaving go
    QColor FFocusColor;
    QColor FNormalColor;
    int FEnterKeyValue = -1;
    bool FEnterAsTab = true;
};

}  // namespace orvx::components
