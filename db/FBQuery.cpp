/*
 * Runs one statement on a pharmacy gateway and turns each fetched row into typed QVariants. Open
 * prepares the statement once, with its text converted strictly to WIN1251. It reads each output
 * column's description into FFields and its buffer position into FLayout, and applies any
 * ReadAsUtf8 overrides. It then opens a cursor in the gateway's current transaction and fetches
 * the first row; Next fetches later rows into the same buffer. Client calls that can fail go
 * through the gateway's Call, and a query its gateway has detached can no longer be opened.
 */
#include "db/FBQuery.h"

#include <QDateTime>
#include <cstring>

#include "db/FBDataModule.h"
#include "db/FbApi.h"
#include "db/FbDateTime.h"
#include "db/FieldLookup.h"
#include "platform/CodePage.h"

namespace orvx::db {

using namespace Firebird;

namespace {

// Day 0 of a Firebird DATE: a stored 1 reads as 1858-11-18.
const QDate kFirebirdEpoch(1858, 11, 17);

// Turns the byte length the metadata reports for a text column into characters: a UTF8 VARCHAR(10)
// reports 40 bytes, and 40 / 4 gives 10. Any other character set counts one byte per character.
int BytesPerCharacter(unsigned charSet) {
    switch (charSet) {
        case 3:  // UNICODE_FSS
            return 3;
        case 4:  // UTF8
            return 4;
        default:
            return 1;
    }
}

// Storage type of an integer or scaled column; anything but SQL_SHORT and SQL_LONG, which from
// Describe means SQL_INT64, is BigInt.
TFbFieldType IntegerType(unsigned sqlType) {
    switch (sqlType) {
        case SQL_SHORT:
            return TFbFieldType::SmallInt;
        case SQL_LONG:
            return TFbFieldType::Integer;
        default:
            return TFbFieldType::BigInt;
    }
}

TFBField Describe(ThrowStatusWrapper* status, IMessageMetadata* meta, unsigned i) {
    TFBField field;
    field.Name = platform::FromCp1251(QByteArray(meta->getAlias(status, i)));
    // The low bit of the type only flags a nullable column, so it is cleared before the switch
    // compares plain SQL types.
    const unsigned type = meta->getType(status, i) & ~1u;
    field.TypeName = type == SQL_ARRAY  ? QStringLiteral("ARRAY")
                     : type == SQL_NULL ? QStringLiteral("NULL")
                                        : QStringLiteral("SQL type %1").arg(type);
    const int subType = meta->getSubType(status, i);
    const int scale = meta->getScale(status, i);
    switch (type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            // A sub-type of 1 or 2, or any non-zero scale, marks a scaled column: NUMERIC(9,2)
            // arrives as SQL_LONG with sub-type 1 and scale -2, giving Numeric, StorageType
            // Integer and Scale -2.
            if (subType == 1 || subType == 2 || scale != 0) {
                field.Type = subType == 2 ? TFbFieldType::Decimal : TFbFieldType::Numeric;
                field.StorageType = IntegerType(type);
                field.Scale = scale;
            } else {
                field.Type = IntegerType(type);
            }
            break;
        case SQL_FLOAT:
            field.Type = TFbFieldType::Float;
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            field.Type = TFbFieldType::Double;
            break;
        case SQL_TYPE_DATE:
            field.Type = TFbFieldType::Date;
            break;
        case SQL_TYPE_TIME:
            field.Type = TFbFieldType::Time;
            break;
        case SQL_TIMESTAMP:
            field.Type = TFbFieldType::Timestamp;
            break;
        case SQL_TEXT:
        case SQL_VARYING:
            field.Type = type == SQL_TEXT ? TFbFieldType::Char : TFbFieldType::VarChar;
            // This is the character set the connection delivers, so on a UTF8 connection it
            // reports UTF8 here; ReadAsUtf8 can replace the whole description after prepare.
            field.CharSet = static_cast<int>(meta->getCharSet(status, i));
            field.Length = static_cast<int>(meta->getLength(status, i)) /
                           BytesPerCharacter(static_cast<unsigned>(field.CharSet));
            break;
        case SQL_BLOB:
            field.Type = TFbFieldType::Blob;
            // Kept so IsTextBlob can tell text blobs (sub-type 1) from binary ones.
            field.BlobSubType = subType;
            break;
        case SQL_BOOLEAN:
            field.Type = TFbFieldType::Boolean;
            break;
        default:
            field.Type = TFbFieldType::Other;
    }
    return field;
}

// Copies the bytes out rather than casting the pointer, since offsets in the message buffer need
// not suit the alignment of T.
template <typename T>
T Read(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

// The function-local static runs the registration once, at the first call from any thread; it lets
// QVariant convert TFbTime to QTime and TFbTimestamp to QDateTime.
void RegisterFbDateTimeConverters() {
    static const bool registered = [] {
        QMetaType::registerConverter<TFbTime, QTime>(&TFbTime::ToTime);
        QMetaType::registerConverter<TFbTimestamp, QDateTime>(&TFbTimestamp::ToDateTime);
        return true;
    }();
    (void)registered;
}

// Registers in the owner's set so the gateway can reach its live queries; nothing is prepared
// until Open.
TFBQuery::TFBQuery(TFBDM& owner, QString sql) : FOwner(&owner), FSQL(std::move(sql)) {
    RegisterFbDateTimeConverters();
    FOwner->FQueries.insert(this);
}

// Only recorded here; Open applies the overrides right after it prepares, so a mark made once the
// statement is prepared takes effect only after SetSQL forces a new prepare.
void TFBQuery::ReadAsUtf8(int index, const TFBField& column) {
    FUtf8Columns.emplace_back(index, column);
}

// Erases itself only while attached, because a detached query has a null owner.
TFBQuery::~TFBQuery() {
    ReleaseHandles();
    if (FOwner) {
        FOwner->FQueries.erase(this);
    }
}

// Frees the client handles while the gateway still exists; afterwards Open refuses with an error.
void TFBQuery::Detach() {
    ReleaseHandles();
    FOwner = nullptr;
}

// The cursor goes first, then the metadata and the statement it came from.
void TFBQuery::ReleaseHandles() {
    Close();
    if (FMetadata) {
        FMetadata->release();
        FMetadata = nullptr;
    }
    if (FStatement) {
        FStatement->release();
        FStatement = nullptr;
    }
}

// Releasing the prepared statement makes the next Open prepare the new text and read its columns
// again.
void TFBQuery::SetSQL(const QString& sql) {
    ReleaseHandles();
    FSQL = sql;
}

void TFBQuery::Close() {
    if (FResultSet) {
        // A successful close also frees the cursor interface; when close raises, the interface is
        // released here and the EDatabaseError is not passed on.
        try {
            FOwner->Call([&](ThrowStatusWrapper* status) { FResultSet->close(status); });
        } catch (const EDatabaseError&) {
            FResultSet->release();
        }
        FResultSet = nullptr;
    }
    // Resets the state so that Eof is true and Value fails on the empty row until the next Open.
    FTransaction = nullptr;
    FEof = true;
    FRow.clear();
}

void TFBQuery::Open() {
    // A cursor still open is closed first, so opening again restarts from the first row.
    Close();
    if (!FOwner) {
        throw EDatabaseError(QStringLiteral("The connection of this query is closed"));
    }
    FOwner->RequireConnection();
    if (!FStatement) {
        // Strict conversion: a statement holding a character that WIN1251 lacks is refused rather
        // than sent altered.
        const auto text = platform::ToCp1251Strict(FSQL);
        if (!text) {
            throw EDatabaseError(QStringLiteral("The statement has characters outside WIN1251"));
        }
        // Preparing also collects each column's description and buffer layout once, so values are
        // later read straight from FBuffer.
        FOwner->Call([&](ThrowStatusWrapper* status) {
            FStatement = FOwner->FAttachment->prepare(status, FOwner->CurrentTransaction(), 0,
                                                      text->constData(), SQL_DIALECT_V6,
                                                      IStatement::PREPARE_PREFETCH_METADATA);
            FMetadata = FStatement->getOutputMetadata(status);
            const unsigned count = FMetadata->getCount(status);
            FFields.clear();
            FLayout.clear();
            for (unsigned i = 0; i < count; ++i) {
                FFields.push_back(Describe(status, FMetadata, i));
                FLayout.push_back(
                    {FMetadata->getType(status, i) & ~1u, FMetadata->getOffset(status, i),
                     FMetadata->getNullOffset(status, i), FMetadata->getLength(status, i)});
            }
            // One zeroed buffer the size of the whole output message receives every fetched row.
            FBuffer.assign(FMetadata->getMessageLength(status), 0);
        });
        // Replaces the prepared description of each marked column and flags its layout so
        // ReadValue decodes UTF-8; an index past the column count throws std::out_of_range.
        for (const auto& [index, column] : FUtf8Columns) {
            FFields.at(index) = column;
            FLayout.at(index).Utf8 = true;
        }
    }
    // Kept in FTransaction so that blobs of this cursor open in the transaction the cursor reads
    // in.
    ITransaction* transaction = FOwner->CurrentTransaction();
    FOwner->Call([&](ThrowStatusWrapper* status) {
        FResultSet = FStatement->openCursor(status, transaction, nullptr, nullptr, FMetadata, 0);
    });
    FTransaction = transaction;
    // Fetching at once makes Eof true straight after Open when the result is empty.
    FEof = false;
    FetchRow();
}

void TFBQuery::Next() {
    if (!FEof) {
        FetchRow();
    }
}

// fetchNext answers RESULT_OK for a row and RESULT_NO_DATA past the last one; any result other
// than OK ends the cursor and leaves FRow empty.
void TFBQuery::FetchRow() {
    FRow.clear();
    const int result = FOwner->Call(
        [&](ThrowStatusWrapper* status) { return FResultSet->fetchNext(status, FBuffer.data()); });
    if (result != IStatus::RESULT_OK) {
        FEof = true;
        return;
    }
    FRow.reserve(FFields.size());
    for (std::size_t i = 0; i < FFields.size(); ++i) {
        FRow.push_back(ReadValue(FLayout[i], FFields[i]));
    }
}

QVariant TFBQuery::ReadValue(const TColumnLayout& column, const TFBField& field) const {
    // The layout was read at prepare time: no call into the client library per value.
    const unsigned char* base = FBuffer.data();
    // The null indicator is a short at its own offset, and a non-zero value means NULL whatever
    // the value bytes hold.
    if (Read<short>(base + column.NullOffset) != 0) {
        return {};
    }
    const unsigned char* p = base + column.Offset;
    // Every integer width becomes qlonglong, so callers need only one conversion for all of them.
    switch (column.Type) {
        case SQL_SHORT:
            return qlonglong(Read<qint16>(p));
        case SQL_LONG:
            return qlonglong(Read<qint32>(p));
        case SQL_INT64:
            return qlonglong(Read<qint64>(p));
        case SQL_FLOAT:
            return double(Read<float>(p));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return Read<double>(p);
        case SQL_TYPE_DATE:
            return kFirebirdEpoch.addDays(Read<ISC_DATE>(p));
        case SQL_TYPE_TIME:
            return QVariant::fromValue(TFbTime{Read<ISC_TIME>(p)});
        case SQL_TIMESTAMP: {
            // The pharmacy's timestamps carry no zone.
            const auto stamp = Read<ISC_TIMESTAMP>(p);
            return QVariant::fromValue(TFbTimestamp{kFirebirdEpoch.addDays(stamp.timestamp_date),
                                                    TFbTime{stamp.timestamp_time}});
        }
        case SQL_TEXT:
        case SQL_VARYING: {
            const bool varying = column.Type == SQL_VARYING;
            // A VARCHAR starts with a two-byte length followed by that many bytes; a CHAR fills
            // its whole byte length, padding included.
            const QByteArray bytes(reinterpret_cast<const char*>(p) + (varying ? 2 : 0),
                                   varying ? Read<quint16>(p) : qsizetype(column.Length));
            if (column.Utf8) {
                // A CHAR comes padded to its length in bytes: the blanks beyond its length in
                // characters are not the value's.
                QString text = QString::fromUtf8(bytes);
                if (!varying && field.Length > 0 && text.size() > field.Length) {
                    text.truncate(field.Length);
                }
                return text;
            }
            // OCTETS columns stay bytes, and every other character set is decoded as WIN1251, the
            // connection's set.
            return field.IsOctets() ? QVariant(bytes) : QVariant(platform::FromCp1251(bytes));
        }
        case SQL_BOOLEAN:
            // One byte, and any non-zero value reads as true.
            return bool(*p);
        case SQL_BLOB: {
            // The column holds only the blob id; the content comes through a separate call.
            const QByteArray bytes = ReadBlob(p);
            if (column.Utf8) {
                return QString::fromUtf8(bytes);
            }
            // Only sub-type 1 blobs become text; blobs of other sub-types stay bytes.
            return field.IsTextBlob() ? QVariant(platform::FromCp1251(bytes)) : QVariant(bytes);
        }
        default:
            // The number shown is the SQL type without its nullable bit.
            return QStringLiteral("<unsupported type %1>").arg(column.Type);
    }
}

// Reads the whole blob into memory, segment by segment, in the transaction of the open cursor.
QByteArray TFBQuery::ReadBlob(const void* blobId) const {
    ISC_QUAD id = Read<ISC_QUAD>(static_cast<const unsigned char*>(blobId));
    return FOwner->Call([&](ThrowStatusWrapper* status) {
        IBlob* blob = FOwner->FAttachment->openBlob(status, FTransaction, &id, 0, nullptr);
        QByteArray bytes;
        char segment[32768];
        try {
            for (;;) {
                unsigned got = 0;
                const int rc = blob->getSegment(status, sizeof segment, segment, &got);
                // RESULT_SEGMENT means the segment was larger than the buffer and only part of it
                // came, so it is kept and the loop asks for the rest; any other result, such as
                // RESULT_NO_DATA at the end, stops the loop.
                if (rc != IStatus::RESULT_OK && rc != IStatus::RESULT_SEGMENT) {
                    break;
                }
                bytes.append(segment, got);
            }
        } catch (...) {
            blob->release();
            throw;
        }
        blob->close(status);
        return bytes;
    });
}

int TFBQuery::FieldIndex(const QString& name) const {
    return FindFieldIndex(FFields, name, [](const auto& f) { return f.Name; });
}

// The name is looked up on each call, and FieldValue receives that index (-1 for an unknown name)
// together with the row, the end flag and the name.
const QVariant& TFBQuery::FieldByName(const QString& name) const {
    return FieldValue(FRow, FEof, FieldIndex(name), name);
}

}  // namespace orvx::db
