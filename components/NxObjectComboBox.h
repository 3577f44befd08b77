#pragma once

#include <QComboBox>
#include <QStringList>

namespace orvx::components {

// A drop-down list whose rows carry integer keys: Items are the shown texts, KeyValues the
// keys as decimal texts, row for row. KeyValue is the key of the selected row.
class TNxObjectComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TNxObjectComboBox(QWidget* parent = nullptr);

    QStringList Items() const;
    void SetItems(const QStringList& items);
    QStringList& KeyValues() { return FKeyValues; }
    const QStringList& KeyValues() const { return FKeyValues; }

    // The key of the selected row; 0 when no row is selected or its key is not a number.
    int KeyValue() const;
    // Selects the first row with this key (none when there is no such row).
    void SetKeyValue(int key);

private:
    QStringList FKeyValues;
};

}  // namespace orvx::components
