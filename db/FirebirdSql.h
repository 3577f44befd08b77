#pragma once

#include <QString>

namespace orvx::db {

// The texts of pharmacy (Firebird) statements. Firebird takes a backslash as it is, so its
// quoting differs from the central server's (CentralSql.h).

// The text as a Firebird string literal: in single quotes, inner quotes doubled.
inline QString FirebirdLiteral(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The name in double quotes, inner ones doubled: Firebird keeps its letter case and takes
// any character.
inline QString QuotedFirebirdName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace orvx::db
