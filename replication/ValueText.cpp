#include "replication/ValueText.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "db/CentralSql.h"
#include "db/FbDateTime.h"

namespace orvx::replication {

using db::TFbFieldType;
using db::TFbTime;
using db::TFbTimestamp;

QString ScaledIntegerText(qint64 value, int scale) {
    if (scale >= 0) {
        return QString::number(value);
    }
    // The magnitude as unsigned digits, so that the smallest value has one too.
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    char digits[32];
    const int count = int(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
    const int places = -scale;
    // Whole part: the digits before the last `places`, "0" when there are none.
    QString text;
    text.reserve(count + places + 3);
    if (negative) {
        text += QLatin1Char('-');
    }
    if (count > places) {
        text += QLatin1String(digits, count - places);
    } else {
        text += QLatin1Char('0');
    }
    // Fraction: the last `places` digits (zero-padded on the left), trailing zeros dropped.
    char fraction[32];
    for (int i = 0; i < places; ++i) {
        const int from = count - places + i;
        fraction[i] = from >= 0 ? digits[from] : '0';
    }
    int length = places;
    while (length > 0 && fraction[length - 1] == '0') {
        --length;
    }
    if (length > 0) {
        text += QLatin1Char('.');
        text += QLatin1String(fraction, length);
    }
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

namespace {

// A number's text from its significant digits (no trailing zeros) and the decimal exponent of
// the first digit: the exponent form below 0.00001 or from 16 integer digits on.
QString LayoutDigits(bool negative, QString digits, int exponent) {
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0'))) {
        digits.chop(1);
    }
    QString text = negative ? QStringLiteral("-") : QString();
    if (exponent < -5 || exponent >= 15) {
        text += digits.left(1);
        if (digits.size() > 1) {
            text += QLatin1Char('.') + digits.mid(1);
        }
        return text + QLatin1Char('E') + QString::number(exponent);
    }
    if (exponent < 0) {
        return text + QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    }
    const QString whole = digits.left(exponent + 1).leftJustified(exponent + 1, QLatin1Char('0'));
    const QString fraction = digits.mid(exponent + 1);
    return text + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

// The shortest text of the value that reads back to it, laid out as above.
template <typename Real>
QString ShortestText(Real value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const QString scientific = QString::fromLatin1(buffer, result.ptr - buffer);  // d.ddde+XX
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('.'));
    return LayoutDigits(value < 0, digits, scientific.mid(e + 1).toInt());
}

}  // namespace

QString FloatText(double value) {
    if (std::isnan(value) || std::isinf(value)) {
        return QStringLiteral("NULL");
    }
    if (value == 0) {
        return QStringLiteral("0");
    }
    // Where 15 significant digits hold the value, its shortest text is the value rounded to
    // 15 digits (the half-spacing of 15-digit numbers exceeds the precision of a double).
    return ShortestText(value);
}

QString SingleFloatText(float value) {
    if (std::isnan(value) || std::isinf(value)) {
        return QStringLiteral("NULL");
    }
    if (value == 0) {
        return QStringLiteral("0");
    }
    return ShortestText(value);
}

namespace {

// Digits of a non-negative value, zero-padded on the left to the width.
void AppendDigits(char*& out, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    out += width;
}

// The fraction of a second as its first `digits` digits (of the four Firebird keeps).
int ShownFraction(TFbTime time, int digits) {
    int fraction = int(time.Ticks % 10000);
    for (int i = std::min(digits, 4); i < 4; ++i) {
        fraction /= 10;
    }
    return fraction;
}

// hh:mm:ss, then "." and the fraction's first `fractionDigits` digits when they are not all
// zero.
void AppendTime(char*& out, TFbTime time, int fractionDigits) {
    const quint32 seconds = time.Ticks / 10000;
    AppendDigits(out, int(seconds / 3600), 2);
    *out++ = ':';
    AppendDigits(out, int(seconds / 60 % 60), 2);
    *out++ = ':';
    AppendDigits(out, int(seconds % 60), 2);
    if (const int fraction = ShownFraction(time, fractionDigits); fraction != 0) {
        *out++ = '.';
        AppendDigits(out, fraction, std::min(fractionDigits, 4));
    }
}

// "'yyyy-MM-dd'" and, with a time, "'yyyy-MM-dd hh:mm:ss[.f]'": without QDate::toString,
// which goes through the calendar and locale machinery for every value.
QString QuotedDateTimeText(const QDate& date, const TFbTime* time, int fractionDigits) {
    char buffer[40];
    char* out = buffer;
    *out++ = '\'';
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    AppendDigits(out, year, 4);
    *out++ = '-';
    AppendDigits(out, month, 2);
    *out++ = '-';
    AppendDigits(out, day, 2);
    if (time) {
        *out++ = ' ';
        AppendTime(out, *time, fractionDigits);
    }
    *out++ = '\'';
    return QString::fromLatin1(buffer, out - buffer);
}

QString QuotedTimeText(TFbTime time, int fractionDigits) {
    char buffer[24];
    char* out = buffer;
    *out++ = '\'';
    AppendTime(out, time, fractionDigits);
    *out++ = '\'';
    return QString::fromLatin1(buffer, out - buffer);
}

// The time of day of a TIME value (TFbTime, or a QTime of the tests and tools).
TFbTime TimeOfDay(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<TFbTime>()) {
        return value.value<TFbTime>();
    }
    return TFbTime::FromTime(value.toTime());
}

TFbTimestamp Timestamp(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<TFbTimestamp>()) {
        return value.value<TFbTimestamp>();
    }
    const QDateTime stamp = value.toDateTime();
    return {stamp.date(), TFbTime::FromTime(stamp.time())};
}

QString HexLiteral(const QByteArray& bytes) {
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
}

}  // namespace

QString ValueText(const db::TFBField& field, const QVariant& value, int fractionDigits) {
    if (value.isNull()) {
        return QStringLiteral("NULL");
    }
    switch (field.Type) {
        case TFbFieldType::SmallInt:
        case TFbFieldType::Integer:
        case TFbFieldType::BigInt:
            return QString::number(value.toLongLong());
        case TFbFieldType::Numeric:
        case TFbFieldType::Decimal:
            return ScaledIntegerText(value.toLongLong(), field.Scale);
        case TFbFieldType::Float:
            return SingleFloatText(static_cast<float>(value.toDouble()));
        case TFbFieldType::Double:
            return FloatText(value.toDouble());
        case TFbFieldType::Date:
            return QuotedDateTimeText(value.toDate(), nullptr, 0);
        case TFbFieldType::Time:
            return QuotedTimeText(TimeOfDay(value), fractionDigits);
        case TFbFieldType::Timestamp: {
            const TFbTimestamp stamp = Timestamp(value);
            // Midnight is the date alone; so is a fraction the central column cannot hold.
            const bool midnight =
                stamp.Time.Ticks / 10000 == 0 && ShownFraction(stamp.Time, fractionDigits) == 0;
            return QuotedDateTimeText(stamp.Date, midnight ? nullptr : &stamp.Time, fractionDigits);
        }
        case TFbFieldType::Char:
        case TFbFieldType::VarChar:
            if (field.IsOctets()) {
                return HexLiteral(value.toByteArray());
            }
            return db::CentralLiteral(value.toString());
        case TFbFieldType::Blob:
            if (field.IsTextBlob()) {
                return db::CentralLiteral(value.toString());
            }
            return HexLiteral(value.toByteArray());
        case TFbFieldType::Boolean:
            return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case TFbFieldType::Other:
            break;
    }
    return value.toString();
}

}  // namespace orvx::replication
