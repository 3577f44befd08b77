#pragma once

#include <QByteArray>
#include <QVariant>
#include <string>

#include "db/DMBaseUnit.h"
#include "db/FBQuery.h"

namespace orvx::replication {

// How a row digest reads a central column (see RowDigestSQL): the server's own text of the
// value; text as its bytes in the column's character set (cp1251 or UTF-8) or converted to
// UTF-8; FLOAT as the DOUBLE it holds, since the server prints a FLOAT with 6 digits only.
enum class TDigestForm { Plain, Cp1251Text, Utf8Text, ConvertedText, Double };

TDigestForm DigestForm(const db::TCentralColumn& column);

// The central server's text of a DOUBLE, as MariaDB prints it: the shortest digits that read
// back to the value, laid out without an exponent from 0.00000000000001 up to 15 integer
// digits (or where digits follow the point), otherwise as 1.5e-16 or 1e20. (The value texts
// of the statements write 1E20 and 1.5E-7 instead: both read back to the same value.)
void AppendServerDoubleText(std::string& out, double value);

// The text by which the central server shows what the transfer stores from one pharmacy
// column into its central column, foreseen on this side: the bytes that the column's
// expression in a row digest gives the server's hash. Where the pair of types is not
// foreseen, or a value would be stored otherwise than it is written (rounded, cut, refused),
// the value is Unforeseen and the row goes to the central server to be compared there: a
// wrong guess can cost time, never give a false difference.
class TCentralValueText {
public:
    enum class TResult { Text, Null, Unforeseen };

    // fractionDigits: those the statement writes (the central column's precision for TIME and
    // TIMESTAMP values, as TInsertBuilder); alwaysNull: a column the transfer writes as NULL.
    TCentralValueText(const db::TFBField& field, const db::TCentralColumn& column,
                      int fractionDigits, bool alwaysNull);

    // False when no value of this column is foreseen.
    bool Foreseen() const { return FPlan != TPlan::Unforeseen; }
    TDigestForm Form() const { return FForm; }

    // Appends the value's text to out (nothing for Null and Unforeseen).
    TResult Append(const QVariant& value, std::string& out) const;

private:
    enum class TPlan {
        Unforeseen,
        AlwaysNull,
        Integer,   // an integer column
        Decimal,   // DECIMAL(p, s)
        Double,    // DOUBLE
        Float,     // FLOAT, read as DOUBLE
        DateTime,  // DATETIME(n), TIMESTAMP(n)
        Date,      // DATE
        Time,      // TIME(n)
        Text,      // CHAR, VARCHAR, TEXT
        Bytes      // BINARY, VARBINARY, BLOB
    };

    TResult AppendNumber(const QVariant& value, std::string& out) const;
    TResult AppendText(const QVariant& value, std::string& out) const;
    // The DOUBLE the server makes of the value's statement text.
    bool StoredDouble(const QVariant& value, double& stored) const;

    db::TFBField FField;
    TPlan FPlan = TPlan::Unforeseen;
    TDigestForm FForm = TDigestForm::Plain;
    int FScale = 0;           // Decimal: digits after the point
    int FFractionDigits = 0;  // DateTime, Time: digits the server shows; or written (below)
    int FWrittenFraction = 0;
    int FBinaryLength = 0;     // BINARY(n): padded with zero bytes to n
    bool FTrimBlanks = false;  // CHAR: the server gives the text without its trailing blanks
};

}  // namespace orvx::replication
