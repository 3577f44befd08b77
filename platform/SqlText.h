#pragma once

#include <QString>

namespace orvx::platform {

// The text as an SQL string literal: enclosed in single quotes, inner quotes doubled.
inline QString QuotedStr(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

}  // namespace orvx::platform
