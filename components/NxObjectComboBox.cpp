#include "components/NxObjectComboBox.h"

namespace orvx::components {

TNxObjectComboBox::TNxObjectComboBox(QWidget* parent) : QComboBox(parent) {}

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

int TNxObjectComboBox::KeyValue() const {
    const int index = currentIndex();
    if (index < 0 || index >= FKeyValues.size()) {
        return 0;
    }
    return FKeyValues[index].toInt();
}

void TNxObjectComboBox::SetKeyValue(int key) {
    setCurrentIndex(static_cast<int>(FKeyValues.indexOf(QString::number(key))));
}

}  // namespace orvx::components
