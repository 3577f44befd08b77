#include "replication/ValueText.h"

#include <QDateTime>
#include <charconv>
#include <cmath>

namespace orvx::replication {

using db::TFbFieldType;

QString ScaledIntegerText(qint64 value, int scale) {
    if (scale >= 0) {
        return QString::number(value);
    }
    const bool negative = value < 0;
    // The magnitude as unsigned digits, so that the smallest value has one too.
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude).rightJustified(-scale + 1, QLatin1Char('0'));
    QString whole = digits.left(digits.size() + scale);
    QString fraction = digits.right(-scale);
    while (fraction.endsWith(QLatin1Char('0'))) {
        fraction.chop(1);
    }
    QString text = negative ? QStringLiteral("-") : QString();
    text += whole;
    if (!fraction.isEmpty()) {
        text += QLatin1Char('.') + fraction;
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

QString QuotedCentralText(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString ValueText(const db::TFBField& field, const QVariant& value) {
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
            return QuotedCentralText(value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        case TFbFieldType::Time:
            return QuotedCentralText(value.toTime().toString(QStringLiteral("hh:mm:ss")));
        case TFbFieldType::Timestamp: {
            const QDateTime stamp = value.toDateTime();
            QString text = stamp.date().toString(QStringLiteral("yyyy-MM-dd"));
            const QTime time = stamp.time();
            if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) {
                text += QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"));
            }
            return QuotedCentralText(text);
        }
        case TFbFieldType::Char:
        case TFbFieldType::VarChar:
            return QuotedCentralText(value.toString());
        case TFbFieldType::Blob:
            if (field.IsTextBlob()) {
                return QuotedCentralText(value.toString());
            }
            return QStringLiteral("X'") + QString::fromLatin1(value.toByteArray().toHex()) +
                   QLatin1Char('\'');
        case TFbFieldType::Boolean:
            return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        case TFbFieldType::Other:
            break;
    }
    return value.toString();
}

bool IsPlainIdentifier(const QString& name) {
    if (name.isEmpty() || !(name[0].isLetter() && name[0].unicode() < 128)) {
        return false;
    }
    for (const QChar c : name) {
        const bool ascii = c.unicode() < 128;
        if (!(ascii && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')))) {
            return false;
        }
    }
    return true;
}

}  // namespace orvx::replication
