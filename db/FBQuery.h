#pragma once

#include <QString>
#include <QVariant>
#include <vector>

namespace Firebird {
class IMessageMetadata;
class IResultSet;
class IStatement;
class ITransaction;
}  // namespace Firebird

namespace orvx::db {

class TFBDM;

// The column types the replication tells apart.
enum class TFbFieldType {
    SmallInt,
    Integer,
    BigInt,
    Numeric,
    Decimal,
    Float,
    Double,
    Date,
    Time,
    Timestamp,
    Char,
    VarChar,
    Blob,
    Boolean,
    Other
};

// One result column as the replication needs it.
struct TFBField {
    QString Name;
    TFbFieldType Type = TFbFieldType::Other;
    int BlobSubType = 0;  // 1 is TEXT
    int CharSet = 0;      // of a text column as delivered: 1 is OCTETS (bytes, not text)
    int Length = 0;       // declared length in characters (CHAR, VARCHAR)
    int Scale = 0;        // 0 or negative: digits after the point (NUMERIC, DECIMAL)
    TFbFieldType StorageType =
        TFbFieldType::Other;  // SmallInt, Integer or BigInt for NUMERIC/DECIMAL

    bool IsTextBlob() const { return Type == TFbFieldType::Blob && BlobSubType == 1; }
    // CHAR and VARCHAR of the character set OCTETS hold bytes.
    bool IsOctets() const {
        return (Type == TFbFieldType::Char || Type == TFbFieldType::VarChar) && CharSet == 1;
    }
    // The column's own type as a message names it ("ARRAY", "SQL type 32766").
    QString TypeName;
};

// A query on a pharmacy database, bound to its gateway's connection and transaction. The
// values of the current row are typed: integer columns and NUMERIC/DECIMAL as qlonglong
// (NUMERIC/DECIMAL hold the exact scaled integer: 12.50 in NUMERIC(9,2) is 1250), FLOAT and
// DOUBLE PRECISION as double, DATE as QDate, TIME and TIMESTAMP as TFbTime and TFbTimestamp
// (1/10000 s; they convert to QTime/QDateTime in UTC), CHAR, VARCHAR and text BLOBs as QString
// (from WIN1251), CHAR and VARCHAR of OCTETS and other BLOBs as QByteArray. NULL is a null
// QVariant. The text can be changed and the query opened again. A query opened while the
// gateway has a snapshot (TFBSnapshot) reads in it and is closed when the snapshot ends.
class TFBQuery {
public:
    TFBQuery(TFBDM& owner, QString sql);
    ~TFBQuery();
    TFBQuery(const TFBQuery&) = delete;
    TFBQuery& operator=(const TFBQuery&) = delete;

    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& sql);

    void Open();
    void Close();
    bool Active() const { return FResultSet != nullptr; }
    bool Eof() const { return FEof; }
    void Next();

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    const TFBField& Field(int index) const { return FFields.at(index); }
    const std::vector<TFBField>& Fields() const { return FFields; }
    // -1 when there is no such column (names compared without regard to case).
    int FieldIndex(const QString& name) const;

    const QVariant& Value(int index) const { return FRow.at(index); }
    bool IsNull(int index) const { return FRow.at(index).isNull(); }
    const QVariant& FieldByName(const QString& name) const;

    // Before the first Open, on a UTF8 connection: the column at this position is text that
    // comes in UTF-8; it is described as the column it stands for (its length in characters
    // and its own character set).
    void ReadAsUtf8(int index, const TFBField& column);

private:
    friend class TFBDM;
    // Where a column's value sits in the fetch buffer.
    struct TColumnLayout {
        unsigned Type;  // SQL_* without the nullable bit
        unsigned Offset;
        unsigned NullOffset;
        unsigned Length;
        bool Utf8 = false;  // text delivered as its UTF-8 bytes
    };

    void FetchRow();
    QVariant ReadValue(const TColumnLayout& column, const TFBField& field) const;
    QByteArray ReadBlob(const void* blobId) const;
    void ReleaseHandles();
    void Detach();

    TFBDM* FOwner;
    QString FSQL;
    Firebird::IStatement* FStatement = nullptr;
    Firebird::IMessageMetadata* FMetadata = nullptr;
    Firebird::IResultSet* FResultSet = nullptr;
    Firebird::ITransaction* FTransaction = nullptr;  // of the open cursor (and its blobs)
    std::vector<unsigned char> FBuffer;
    std::vector<TFBField> FFields;
    std::vector<TColumnLayout> FLayout;
    std::vector<QVariant> FRow;
    std::vector<std::pair<int, TFBField>> FUtf8Columns;
    bool FEof = true;
};

}  // namespace orvx::db
