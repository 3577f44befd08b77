#pragma once

#include <QString>
#include <functional>
#include <set>

namespace orvx::db {

class TDMBase;

// The texts of central statements: string literals, names, and the words a name may not be.
// Every central statement builds its literals and names here, so that they follow the
// session's own rules (kCentralSqlMode: a backslash escapes inside a literal).

// The text as a central string literal: in single quotes, backslashes and quotes doubled,
// NUL written as \0 (a raw NUL would end the statement inside the driver). Any other
// character goes as it is (the statement travels in cp1251).
QString CentralLiteral(const QString& text);

// True for names that can go into a statement as they are: ASCII letters, digits, "_" and
// "$", starting with a letter.
bool IsPlainIdentifier(const QString& name);

// The name in backticks, inner backticks doubled: the server takes it as it is, a reserved
// word or any other character included.
QString QuotedCentralName(const QString& name);

// A name for a central statement: as it is when it is a plain identifier and no reserved
// word, otherwise in backticks. isReserved is asked about plain names only.
QString CentralIdentifier(const QString& name,
                          const std::function<bool(const QString&)>& isReserved);
// The same with the server's own answer (TDMBase::IsReservedWord).
QString CentralIdentifier(TDMBase& central, const QString& name);

// Words, upper case, that are reserved on some MySQL or MariaDB server: the candidates when
// the server offers no keyword list of its own (information_schema.KEYWORDS).
const std::set<QString>& ReservedWordCandidates();

}  // namespace orvx::db
