#pragma once

#include <QString>
#include <QVariant>
#include <vector>

#include "platform/Errors.h"

namespace orvx::db {

// The position of the column with this name (compared without regard to case), or -1.
template <typename Columns, typename NameOf>
int FindFieldIndex(const Columns& columns, const QString& name, NameOf nameOf) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (nameOf(columns[i]).compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The current row's value of a column found by name; throws when there is no such column
// or no current row.
inline const QVariant& FieldValue(const std::vector<QVariant>& row, bool eof, int index,
                                  const QString& name) {
    if (index < 0) {
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    }
    if (eof) {
        throw EDatabaseError(QStringLiteral("No current row"));
    }
    return row.at(static_cast<std::size_t>(index));
}

}  // namespace orvx::db
