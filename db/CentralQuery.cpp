/*
 * Runs one statement on the owner's ODBC connection and keeps only the current row, fetched whole
 * into typed QVariants. The query registers itself in its owner's FQueries set and removes itself
 * when destroyed. The owner can call Detach first, after which Open throws and the destructor
 * leaves the set alone. Open executes the statement, describes the columns and fetches the first
 * row, and Next fetches one more until Eof.
 */
#include "db/CentralQuery.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "db/DMBaseUnit.h"
#include "db/FieldLookup.h"
#include "db/OdbcHandle.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace orvx::db {
namespace {

bool IsBinaryType(int type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// Column bytes are decoded with platform::FromCp1251 and then parsed by SQL type. A parse that
// fails keeps the text, so an integer column holding "12a" yields the QString. DECIMAL and NUMERIC
// fall to the default, so "12.50" stays "12.50" rather than 12.5.
QVariant TypedValue(const QByteArray& bytes, int type) {
    const QString text = platform::FromCp1251(bytes);
    switch (type) {
        case SQL_BIT:
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT: {
            bool ok = false;
            const qlonglong value = text.toLongLong(&ok);
            return ok ? QVariant(value) : QVariant(text);
        }
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            bool ok = false;
            const double value = text.toDouble(&ok);
            return ok ? QVariant(value) : QVariant(text);
        }
        case SQL_TYPE_DATE: {
            const QDate date = QDate::fromString(text, Qt::ISODate);
            return date.isValid() ? QVariant(date) : QVariant(text);
        }
        case SQL_TYPE_TIME: {
            const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
            return time.isValid() ? QVariant(time) : QVariant(text);
        }
        case SQL_TYPE_TIMESTAMP: {
            const QDateTime stamp = QDateTime::fromString(text, Qt::ISODateWithMs);
            return stamp.isValid() ? QVariant(stamp) : QVariant(text);
        }
        default:
            return text;  // text, and exact decimals as their digits
    }
}

}  // namespace

TCentralQuery::TCentralQuery(TDMBase& owner, QString sql) : FOwner(&owner), FSQL(std::move(sql)) {
    FStmt = std::make_unique<TOdbcHandle>(AllocOdbcHandle(SQL_HANDLE_STMT, owner.Dbc()));
    FOwner->FQueries.insert(this);
}

TCentralQuery::~TCentralQuery() {
    if (FOwner) {
        FOwner->FQueries.erase(this);
    }
}

void TCentralQuery::Detach() {
    FStmt->Reset();
    FOwner = nullptr;
    FActive = false;
    FEof = true;
}

void TCentralQuery::SetSQL(const QString& sql) {
    Close();
    FSQL = sql;
}

void TCentralQuery::Open() {
    // Reopening drops the previous result set and its columns first.
    Close();
    if (!FOwner) {
        throw EDatabaseError(QStringLiteral("The connection of this query is closed"));
    }
    QByteArray text = FOwner->PrepareStatement(FSQL);
    {
        // The wait mark lasts only while the statement executes.
        const TDMBase::TWaitMark mark = FOwner->MarkWait();
        CheckOdbc(SQLExecDirect(FStmt->Get(), reinterpret_cast<SQLCHAR*>(text.data()), text.size()),
                  *FStmt, "SQLExecDirect");
    }
    SQLSMALLINT count = 0;
    CheckOdbc(SQLNumResultCols(FStmt->Get(), &count), *FStmt, "SQLNumResultCols");
    FColumns.resize(count);
    for (SQLSMALLINT i = 0; i < count; ++i) {
        SQLCHAR name[256] = {};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        CheckOdbc(SQLDescribeCol(FStmt->Get(), i + 1, name, sizeof name, &nameLength, &type, &size,
                                 &digits, &nullable),
                  *FStmt, "SQLDescribeCol");
        FColumns[i] = {platform::FromCp1251(reinterpret_cast<const char*>(name)), type};
    }
    FActive = true;
    FEof = false;
    // Fetching here means Eof is already true after Open when the result has no rows.
    FetchRow();
}

void TCentralQuery::Close() {
    if (FActive && *FStmt) {
        SQLFreeStmt(FStmt->Get(), SQL_CLOSE);
    }
    FActive = false;
    FEof = true;
    FColumns.clear();
    FRow.clear();
}

void TCentralQuery::Next() {
    if (!FEof) {
        FetchRow();
    }
}

void TCentralQuery::FetchRow() {
    FRow.clear();
    // A statement with no result columns, such as an update, ends at once without calling
    // SQLFetch.
    if (FColumns.empty()) {
        FEof = true;
        return;
    }
    const SQLRETURN rc = SQLFetch(FStmt->Get());
    if (rc == SQL_NO_DATA) {
        FEof = true;
        return;
    }
    CheckOdbc(rc, *FStmt, "SQLFetch");
    FRow.reserve(FColumns.size());
    for (std::size_t i = 0; i < FColumns.size(); ++i) {
        FRow.push_back(ReadValue(static_cast<int>(i + 1), FColumns[i].type));
    }
}

QVariant TCentralQuery::ReadValue(int column, int type) {
    const bool binary = IsBinaryType(type);
    const SQLSMALLINT target = binary ? SQL_C_BINARY : SQL_C_CHAR;
    // Character data gets a NUL terminator from the driver, so each chunk holds one byte less of
    // text than of binary data.
    const SQLLEN terminator = binary ? 0 : 1;
    QByteArray bytes;
    char chunk[8192];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(FStmt->Get(), static_cast<SQLUSMALLINT>(column), target,
                                        chunk, sizeof chunk, &indicator);
        if (rc == SQL_NO_DATA) {
            break;
        }
        CheckOdbc(rc, *FStmt, "SQLGetData");
        if (indicator == SQL_NULL_DATA) {
            return {};
        }
        const SQLLEN room = static_cast<SQLLEN>(sizeof chunk) - terminator;
        // A truncated chunk reports the full remaining length or no total, so only the filled room
        // counts. A 10000-byte text comes as 8191 bytes with success-with-info, then 1809 with
        // success.
        const SQLLEN got = (indicator == SQL_NO_TOTAL || indicator > room) ? room : indicator;
        bytes.append(chunk, got);
        if (rc == SQL_SUCCESS) {
            break;
        }
    }
    return binary ? QVariant(bytes) : TypedValue(bytes, type);
}

int TCentralQuery::FieldIndex(const QString& name) const {
    return FindFieldIndex(FColumns, name, [](const auto& c) { return c.name; });
}

// The lookup and the Eof check are done by FieldValue with the column's index, which is -1 when
// the name is unknown.
const QVariant& TCentralQuery::FieldByName(const QString& name) const {
    return FieldValue(FRow, FEof, FieldIndex(name), name);
}

}  // namespace orvx::db
