/*
 * Renders a Firebird value as the text a central MySQL-style column would hold for it, so the
 * client can predict what the server stores. The constructor compares the central column's data
 * type, column type and character set with the Firebird field's kind, and picks a plan. Append
 * then writes the value into a byte string by that plan and returns Text, Null, or Unforeseen when
 * the server's own form cannot be predicted. The helpers format integers, zero-padded digits,
 * dates, times with fractions, UTF-8, scaled decimals and doubles in the form the server shows
 * them.
 */
#include "replication/CentralValueText.h"

#include <QDateTime>
#include <charconv>
#include <cmath>

#include "db/FbDateTime.h"
#include "platform/CodePage.h"
#include "replication/ValueText.h"

namespace orvx::replication {

using db::TFbFieldType;

namespace {

bool IsIntegerType(TFbFieldType type) {
    return type == TFbFieldType::SmallInt || type == TFbFieldType::Integer ||
           type == TFbFieldType::BigInt;
}

bool IsScaledType(TFbFieldType type) {
    return type == TFbFieldType::Numeric || type == TFbFieldType::Decimal;
}

bool IsFloatingType(TFbFieldType type) {
    return type == TFbFieldType::Float || type == TFbFieldType::Double;
}

// Octets columns count as bytes, not text, even when declared CHAR or VARCHAR; IsBytesField takes
// them.
bool IsTextField(const db::TFBField& field) {
    return ((field.Type == TFbFieldType::Char || field.Type == TFbFieldType::VarChar) &&
            !field.IsOctets()) ||
           field.IsTextBlob();
}

bool IsBytesField(const db::TFBField& field) {
    return field.IsOctets() || (field.Type == TFbFieldType::Blob && !field.IsTextBlob());
}

// The number in parentheses of a column type: 4 of "binary(4)", 2 of "decimal(9,2)" (the
// second one when there are two); -1 without.
int TypeNumber(const QString& columnType, bool second) {
    const qsizetype open = columnType.indexOf(QLatin1Char('('));
    // The search for ')' starts at the '(', so a bracket before it is not taken.
    const qsizetype close = columnType.indexOf(QLatin1Char(')'), open);
    if (open < 0 || close < 0) {
        return -1;
    }
    // The text between the brackets is split on commas, and value(1) is empty when there is one
    // number, so toInt fails and gives -1: "decimal(9,2)" gives 2 for the second number,
    // "binary(4)" gives -1.
    const QStringList numbers = columnType.mid(open + 1, close - open - 1).split(QLatin1Char(','));
    const QString& wanted = second ? numbers.value(1) : numbers.value(0);
    bool ok = false;
    const int number = wanted.trimmed().toInt(&ok);
    return ok ? number : -1;
}

void AppendInteger(std::string& out, qint64 value) {
    // 24 chars hold any qint64 in decimal (19 digits and a sign).
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// Writes exactly `width` digits, zero-padded, and drops any higher digits: 7 with width 2 gives
// "07". It expects a non-negative value and a width of at most 8.
void AppendDigits(std::string& out, int value, int width) {
    char buffer[8];
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, width);
}

void AppendDate(std::string& out, const QDate& date) {
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    AppendDigits(out, year, 4);
    out += '-';
    AppendDigits(out, month, 2);
    out += '-';
    AppendDigits(out, day, 2);
}

// hh:mm:ss, then the fraction as the server shows it in a column of `shown` digits: the first
// `written` of Firebird's four digits (what the statement carried), zeros after them.
void AppendTime(std::string& out, quint32 ticks, int written, int shown) {
    // One tick is a ten-thousandth of a second. For example, 453015000 ticks give 45301 s, which
    // is 12:35:01, with remainder 5000.
    const quint32 seconds = ticks / 10000;
    AppendDigits(out, int(seconds / 3600), 2);
    out += ':';
    AppendDigits(out, int(seconds / 60 % 60), 2);
    out += ':';
    AppendDigits(out, int(seconds % 60), 2);
    // With a shown width of 0, no point and no fraction are written.
    if (shown <= 0) {
        return;
    }
    char fraction[4];
    int rest = int(ticks % 10000);
    for (int i = 3; i >= 0; --i) {
        fraction[i] = char('0' + rest % 10);
        rest /= 10;
    }
    out += '.';
    for (int i = 0; i < shown; ++i) {
        // With the digits "5000", written 2 and shown 3 give ".500"; written 1 and shown 6 give
        // ".500000".
        out += i < std::min(written, 4) ? fraction[i] : '0';
    }
}

db::TFbTimestamp TimestampOf(const QVariant& value) {
    // Accepts either a TFbTimestamp variant or anything QVariant converts to a QDateTime.
    if (value.metaType() == QMetaType::fromType<db::TFbTimestamp>()) {
        return value.value<db::TFbTimestamp>();
    }
    const QDateTime stamp = value.toDateTime();
    return {stamp.date(), db::TFbTime::FromTime(stamp.time())};
}

quint32 TicksOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<db::TFbTime>()) {
        return value.value<db::TFbTime>().Ticks;
    }
    return db::TFbTime::FromTime(value.toTime()).Ticks;
}

void AppendUtf8(std::string& out, const QString& text) {
    // Walks the UTF-16 code units. A high surrogate followed by a low one becomes one code point:
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is written as a
    // three-byte sequence.
    const char16_t* c = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* end = c + text.size();
    for (; c != end; ++c) {
        char32_t code = *c;
        if (code < 0x80) {
            out += char(code);
            continue;
        }
        if (code >= 0xD800 && code < 0xDC00 && c + 1 != end && c[1] >= 0xDC00 && c[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (c[1] - 0xDC00);
            ++c;
        }
        if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
        }
        // The last continuation byte is shared by the two-, three- and four-byte forms.
        out += char(0x80 | (code & 0x3F));
    }
}

// The digits of a scaled integer's magnitude with exactly `scale` digits after the point, as
// DECIMAL(p, scale) shows it: false when digits that are not zero would be cut.
bool AppendDecimal(std::string& out, qint64 value, int valueScale, int scale) {
    const bool negative = value < 0;
    // Taking the magnitude by unsigned subtraction keeps the minimum qint64 representable.
    quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    int places = -valueScale;  // digits after the point of the value
    // Extra places are dropped only while they are zero. For example, 1250 at valueScale -3
    // (1.250) with scale 2 becomes 125 with 2 places, giving "1.25", while 1255 returns false.
    for (; places > scale; --places) {
        if (magnitude % 10 != 0) {
            return false;
        }
        magnitude /= 10;
    }
    char digits[24];
    const int count = int(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    if (negative && magnitude != 0) {
        out += '-';
    }
    // The integer part is the digits before the last `places`, or "0" when all are fractional. For
    // example, magnitude 5 with 2 places and scale 2 gives "0" then ".05".
    if (count > places) {
        out.append(digits, count - places);
    } else {
        out += '0';
    }
    if (scale > 0) {
        out += '.';
        for (int i = places; i > 0; --i) {
            const int from = count - i;
            out += from >= 0 ? digits[from] : '0';
        }
        // Pads to the column's scale: 7 at valueScale 0 with scale 2 gives "7.00".
        out.append(std::size_t(scale - places), '0');
    }
    return true;
}

}  // namespace

// The character set is compared case-insensitively: cp1251, the utf8 variants, and any other set
// as ConvertedText. A column without a set is Double only for float and Plain otherwise.
TDigestForm DigestForm(const db::TCentralColumn& column) {
    if (!column.CharacterSet.isEmpty()) {
        const QString set = column.CharacterSet.toLower();
        if (set == QLatin1String("cp1251")) {
            return TDigestForm::Cp1251Text;
        }
        if (set == QLatin1String("utf8mb4") || set == QLatin1String("utf8mb3") ||
            set == QLatin1String("utf8")) {
            return TDigestForm::Utf8Text;
        }
        return TDigestForm::ConvertedText;
    }
    return column.DataType == QLatin1String("float") ? TDigestForm::Double : TDigestForm::Plain;
}

// Starts from the shortest round-trip scientific text and rewrites it. Fixed notation is used when
// the first digit sits between 14 places after the point and 15 before it, or when digits reach
// past the point. For example, 0.001 gives "0.001", 123.45 gives "123.45", 1e20 gives "1e20", and
// 1e-16 gives "1e-16".
void AppendServerDoubleText(std::string& out, double value) {
    // Both zero and negative zero give "0".
    if (value == 0) {
        out += '0';
        return;
    }
    char buffer[40];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                   std::chars_format::scientific)
                         .ptr;
    // d.ddde±XX: the significant digits and the decimal exponent of the first one.
    std::string digits;
    const char* e = buffer;
    for (; e != end && *e != 'e'; ++e) {
        if (*e != '.') {
            digits += *e;
        }
    }
    int exponent = 0;
    // The '+' of a positive exponent is skipped, as from_chars does not take a leading plus.
    std::from_chars(*(e + 1) == '+' ? e + 2 : e + 1, end, exponent);
    const int len = int(digits.size());
    const int point = exponent + 1;  // digits before the point
    if (value < 0) {
        out += '-';
    }
    // For example, 1e-15 has point -14 and stays fixed as "0." with fourteen zeros and a "1".
    if (point >= -14 && (point <= 15 || len > point)) {
        if (point <= 0) {
            out += "0.";
            out.append(std::size_t(-point), '0');
            out += digits;
        } else if (point < len) {
            out.append(digits, 0, std::size_t(point));
            out += '.';
            out.append(digits, std::size_t(point));
        } else {
            out += digits;
            out.append(std::size_t(point - len), '0');
        }
        return;
    }
    out += digits[0];
    if (len > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    if (exponent < 0) {
        out += '-';
    }
    AppendInteger(out, std::abs(exponent));
}

TCentralValueText::TCentralValueText(const db::TFBField& field, const db::TCentralColumn& column,
                                     int fractionDigits, bool alwaysNull)
    : FField(field), FForm(DigestForm(column)) {
    const QString& type = column.DataType;
    const bool zerofill = column.ColumnType.contains(QLatin1String("zerofill"));
    const TFbFieldType kind = field.Type;
    const bool number = IsIntegerType(kind) || IsScaledType(kind) || kind == TFbFieldType::Boolean;
    // The number of fraction digits the statement carried; AppendTime writes zeros after them.
    FWrittenFraction = fractionDigits;
    if (alwaysNull) {
        FPlan = TPlan::AlwaysNull;
    } else if (!column.CharacterSet.isEmpty()) {
        static const QStringList texts{"char", "varchar",    "tinytext",
                                       "text", "mediumtext", "longtext"};
        const bool fromText = IsTextField(field) || number || kind == TFbFieldType::Date ||
                              kind == TFbFieldType::Time || kind == TFbFieldType::Timestamp;
        if (texts.contains(type) && fromText) {
            FPlan = TPlan::Text;
            // CHAR columns drop trailing blanks on reading, so the text is trimmed the same way.
            FTrimBlanks = type == QLatin1String("char");
        }
    } else if (zerofill) {
        FPlan = TPlan::Unforeseen;  // shown with leading zeros
    } else if (type == QLatin1String("tinyint") || type == QLatin1String("smallint") ||
               type == QLatin1String("mediumint") || type == QLatin1String("int") ||
               type == QLatin1String("bigint")) {
        if (number || IsFloatingType(kind)) {
            FPlan = TPlan::Integer;
        }
    } else if (type == QLatin1String("decimal") || type == QLatin1String("numeric")) {
        // Takes the scale from "decimal(p,s)", or 0 when the type has no second number.
        FScale = std::max(TypeNumber(column.ColumnType, true), 0);
        if (number) {
            FPlan = TPlan::Decimal;
        }
    } else if (type == QLatin1String("double") || type == QLatin1String("float")) {
        // DOUBLE(M, D) and FLOAT(M, D) show D digits after the point.
        if ((number || IsFloatingType(kind)) && !column.ColumnType.contains(QLatin1Char('('))) {
            FPlan = type == QLatin1String("float") ? TPlan::Float : TPlan::Double;
        }
    } else if (type == QLatin1String("datetime") || type == QLatin1String("timestamp")) {
        // The column's own fraction digits decide how many are shown after the seconds.
        FFractionDigits = column.FractionDigits;
        if (kind == TFbFieldType::Timestamp || kind == TFbFieldType::Date) {
            FPlan = TPlan::DateTime;
        }
    } else if (type == QLatin1String("date")) {
        if (kind == TFbFieldType::Timestamp || kind == TFbFieldType::Date) {
            FPlan = TPlan::Date;
        }
    } else if (type == QLatin1String("time")) {
        FFractionDigits = column.FractionDigits;
        if (kind == TFbFieldType::Time) {
            FPlan = TPlan::Time;
        }
    } else if (type == QLatin1String("binary") || type == QLatin1String("varbinary") ||
               type.endsWith(QLatin1String("blob"))) {
        if (type == QLatin1String("binary")) {
            // binary(n) pads to n with zero bytes, which the Bytes plan repeats; at least 1 is
            // kept.
            FBinaryLength = std::max(TypeNumber(column.ColumnType, false), 1);
        }
        if (IsBytesField(field) || IsTextField(field) || IsIntegerType(kind)) {
            FPlan = TPlan::Bytes;
        }
    }
}

// Gives the double the server would store. A FLOAT goes through its shortest single-precision
// text, so 0.1f gives 0.1 rather than its widened binary value. NUMERIC/DECIMAL go through their
// exact decimal text. It returns false on a parse failure or a non-finite result.
bool TCentralValueText::StoredDouble(const QVariant& value, double& stored) const {
    switch (FField.Type) {
        case TFbFieldType::Double:
            stored = value.toDouble();
            break;
        case TFbFieldType::Float: {
            // The statement carries the single-precision value's own shortest text; the
            // server reads it as a DOUBLE.
            const QString text = SingleFloatText(static_cast<float>(value.toDouble()));
            const QByteArray latin = text.toLatin1();
            if (std::from_chars(latin.constData(), latin.constData() + latin.size(), stored).ec !=
                std::errc()) {
                return false;
            }
            break;
        }
        case TFbFieldType::Numeric:
        case TFbFieldType::Decimal: {
            const QByteArray latin = ScaledIntegerText(value.toLongLong(), FField.Scale).toLatin1();
            if (std::from_chars(latin.constData(), latin.constData() + latin.size(), stored).ec !=
                std::errc()) {
                return false;
            }
            break;
        }
        case TFbFieldType::Boolean:
            stored = value.toBool() ? 1 : 0;
            break;
        default:
            stored = static_cast<double>(value.toLongLong());
            break;
    }
    return std::isfinite(stored);
}

TCentralValueText::TResult TCentralValueText::AppendNumber(const QVariant& value,
                                                           std::string& out) const {
    const TFbFieldType kind = FField.Type;
    switch (FPlan) {
        case TPlan::Integer:
            // Booleans go into integer columns as 1 or 0.
            if (kind == TFbFieldType::Boolean) {
                out += value.toBool() ? '1' : '0';
            } else if (IsIntegerType(kind)) {
                AppendInteger(out, value.toLongLong());
            } else if (IsScaledType(kind)) {
                // Only a whole value goes into an integer column as it is.
                if (!AppendDecimal(out, value.toLongLong(), FField.Scale, 0)) {
                    return TResult::Unforeseen;
                }
            } else {
                // The value's text must hold only digits and minus signs; a point, an exponent or
                // any other character gives Unforeseen.
                const QString text = ValueText(FField, value);
                for (const QChar c : text) {
                    if (!c.isDigit() && c != QLatin1Char('-')) {
                        return TResult::Unforeseen;
                    }
                }
                out += text.toStdString();
            }
            return TResult::Text;
        case TPlan::Decimal:
            if (kind == TFbFieldType::Boolean) {
                // A boolean is written with the column's places: true with scale 2 gives "1.00".
                AppendDecimal(out, value.toBool() ? 1 : 0, 0, FScale);
            } else if (!AppendDecimal(out, value.toLongLong(),
                                      IsScaledType(kind) ? FField.Scale : 0, FScale)) {
                return TResult::Unforeseen;  // the server would round it
            }
            return TResult::Text;
        case TPlan::Double:
        case TPlan::Float: {
            double stored = 0;
            if (!StoredDouble(value, stored)) {
                // NaN and infinities travel as NULL.
                return std::isfinite(value.toDouble()) ? TResult::Unforeseen : TResult::Null;
            }
            if (FPlan == TPlan::Float) {
                // A float column narrows the value to single precision; a value too large for it,
                // such as 1e300, gives Unforeseen.
                const float single = static_cast<float>(stored);
                if (!std::isfinite(single)) {
                    return TResult::Unforeseen;
                }
                stored = single;
            }
            AppendServerDoubleText(out, stored);
            return TResult::Text;
        }
        default:
            return TResult::Unforeseen;
    }
}

TCentralValueText::TResult TCentralValueText::AppendText(const QVariant& value,
                                                         std::string& out) const {
    QString text;
    // Text fields go as they are and booleans as 1 or 0. Other kinds take ValueText, with its
    // surrounding quotes stripped.
    if (IsTextField(FField)) {
        text = value.toString();
    } else if (FField.Type == TFbFieldType::Boolean) {
        text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    } else {
        text = ValueText(FField, value);
        if (text.startsWith(QLatin1Char('\''))) {
            text = text.mid(1, text.size() - 2);  // dates and times, which hold no quote
        }
    }
    if (FTrimBlanks) {
        qsizetype end = text.size();
        while (end > 0 && text[end - 1] == QLatin1Char(' ')) {
            --end;
        }
        text.truncate(end);
    }
    // Both ConvertedText and Utf8Text columns get UTF-8 here; only cp1251 columns get cp1251
    // bytes.
    if (FForm == TDigestForm::Cp1251Text) {
        const QByteArray bytes = platform::ToCp1251(text);
        out.append(bytes.constData(), std::size_t(bytes.size()));
    } else {
        AppendUtf8(out, text);
    }
    return TResult::Text;
}

TCentralValueText::TResult TCentralValueText::Append(const QVariant& value,
                                                     std::string& out) const {
    // Nulls and always-null columns return Null before the plan is looked at.
    if (FPlan == TPlan::AlwaysNull || value.isNull()) {
        return TResult::Null;
    }
    switch (FPlan) {
        case TPlan::Unforeseen:
        case TPlan::AlwaysNull:
            return TResult::Unforeseen;
        case TPlan::Integer:
        case TPlan::Decimal:
        case TPlan::Double:
        case TPlan::Float:
            return AppendNumber(value, out);
        case TPlan::DateTime: {
            // A DATE into a datetime gets midnight, with the column's fraction digits shown as
            // zeros.
            if (FField.Type == TFbFieldType::Date) {
                AppendDate(out, value.toDate());
                out += ' ';
                AppendTime(out, 0, 0, FFractionDigits);
            } else {
                const db::TFbTimestamp stamp = TimestampOf(value);
                AppendDate(out, stamp.Date);
                out += ' ';
                AppendTime(out, stamp.Time.Ticks, FWrittenFraction, FFractionDigits);
            }
            return TResult::Text;
        }
        case TPlan::Date: {
            if (FField.Type == TFbFieldType::Date) {
                AppendDate(out, value.toDate());
                return TResult::Text;
            }
            const db::TFbTimestamp stamp = TimestampOf(value);
            // A timestamp goes into a date column only when its time, in whole seconds, is zero.
            if (stamp.Time.Ticks / 10000 != 0) {
                return TResult::Unforeseen;  // the server would cut the time
            }
            AppendDate(out, stamp.Date);
            return TResult::Text;
        }
        case TPlan::Time:
            AppendTime(out, TicksOf(value), FWrittenFraction, FFractionDigits);
            return TResult::Text;
        case TPlan::Text:
            return AppendText(value, out);
        case TPlan::Bytes: {
            // Bytes travel raw, text as cp1251 bytes, and integers as their decimal digits.
            // Anything shorter than a binary(n) column is padded with zero bytes: binary(4) with
            // "ab" gives 'a', 'b', 0, 0.
            const std::size_t start = out.size();
            if (IsBytesField(FField)) {
                const QByteArray bytes = value.toByteArray();
                out.append(bytes.constData(), std::size_t(bytes.size()));
            } else if (IsTextField(FField)) {
                const QByteArray bytes = platform::ToCp1251(value.toString());
                out.append(bytes.constData(), std::size_t(bytes.size()));
            } else {
                AppendInteger(out, value.toLongLong());
            }
            if (out.size() - start < std::size_t(FBinaryLength)) {
                out.append(std::size_t(FBinaryLength) - (out.size() - start), '\0');
            }
            return TResult::Text;
        }
    }
    return TResult::Unforeseen;
}

}  // namespace orvx::replication
