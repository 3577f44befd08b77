/*
 * Writes and reads components in a binary property stream: a signature, the class name, the object
 * name, properties as name, tag and value, and two end bytes. TStreamWriter appends values to its
 * own buffer, and TStreamReader consumes them through Take, which throws EStreamError on a short
 * stream. WriteComponent and ReadComponent walk the Q_PROPERTYs from TPharmServerComponent's
 * offset on, and pick the value kind from the property's type, its enum flag and a TDateTime class
 * info. ReadComponent creates the object through a process-wide registry of factories keyed by
 * class name, so classes must be registered before a stream is read.
 */
#include "protocol/ComponentStream.h"

#include <QMetaProperty>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "platform/CodePage.h"

namespace orvx::protocol {
namespace {

// Prefixed to every written stream and required at the start of every stream read.
const QByteArray kSignature("TPF0");

// order keeps class names in first-registration order for RegisteredComponentClasses; factories
// holds the current factory per name.
struct TRegistry {
    std::vector<QString> order;
    std::map<QString, TComponentFactory> factories;
};

TRegistry& Registry() {
    // A function-local static is built on first use, so registering from another file's static
    // initializer does not depend on the order files are initialized.
    static TRegistry registry;
    return registry;
}

// Chooses between a short or long string, whose bytes are read back as cp1251, and a UTF-8 string;
// ASCII bytes are the same in both, so only ASCII text takes the first path.
bool IsAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

// Date-time properties are doubles (days) marked by a class info "TDateTime:<name>".
bool IsDateProperty(const QMetaObject* meta, const char* name) {
    // Example: a property named Created is a date when the class declares the class info key
    // TDateTime:Created.
    return meta->indexOfClassInfo(QByteArray("TDateTime:") + name) >= 0;
}

// The class name without its namespaces, as streams and the registry know it.
QByteArray BareClassName(const QMetaObject* meta) {
    const QByteArray name(meta->className());
    // Example: orvx::protocol::TFoo gives TFoo; a name with no colon stays whole, because
    // lastIndexOf returns -1 and mid starts at 0.
    return name.mid(name.lastIndexOf(':') + 1);
}

[[noreturn]] void Fail(const QString& message) {
    throw EStreamError(message);
}

[[noreturn]] void NotAnInteger(const QString& what) {
    Fail(QStringLiteral("Invalid property value: %1 does not convert to a 64-bit integer")
             .arg(what));
}

// magnitude / 2^shift, rounded to the nearest integer, halves to the even one.
quint64 ShiftRightRounded(quint64 magnitude, int shift) {
    // Example: magnitude 5, shift 1: quotient 2 and remainder 1, equal to half 1, with an even
    // quotient, so 2; magnitude 7, shift 1: quotient 3 is odd, so 4.
    if (shift == 0) {
        return magnitude;
    }
    // A 64-bit magnitude divided by 2^65 or more is below one half, so it rounds to 0.
    if (shift > 64) {
        return 0;
    }
    // Shifting a 64-bit value by 64 is undefined in C++, so that case is spelled out: quotient 0,
    // and the whole magnitude is the remainder.
    const quint64 quotient = shift == 64 ? 0 : magnitude >> shift;
    const quint64 remainder = shift == 64 ? magnitude : magnitude & ((quint64(1) << shift) - 1);
    const quint64 half = quint64(1) << (shift - 1);
    const bool up = remainder > half || (remainder == half && (quotient & 1) != 0);
    return quotient + (up ? 1 : 0);
}

qint64 SignedInRange(bool negative, quint64 magnitude, const QString& what) {
    // The negative range reaches one further: magnitude 2^63 is allowed only with the sign, and it
    // becomes the minimum qint64.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    if (magnitude > limit) {
        NotAnInteger(what);
    }
    // 0 - magnitude wraps in unsigned arithmetic, so 2^63 reaches the minimum without a signed
    // overflow.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

qint64 RoundedDouble(double value) {
    const double rounded = std::nearbyint(value);  // the default mode: halves to even
    // The bounds are -2^63 and 2^63 as exact doubles; 2^63 itself does not fit and is refused, and
    // NaN or infinity fails isfinite.
    if (!std::isfinite(rounded) || rounded < -9223372036854775808.0 ||
        rounded >= 9223372036854775808.0) {
        NotAnInteger(QString::number(value, 'g', 17));
    }
    return static_cast<qint64>(rounded);
}

// The 80-bit extended format: 64-bit mantissa with its integer bit, 15-bit exponent, sign.
qint64 RoundedExtended(const QByteArray& bytes) {
    // Bytes 0 to 7 hold the mantissa and bytes 8 and 9 the sign and exponent; the caller passes
    // exactly 10 bytes from Take.
    const quint64 mantissa = qFromLittleEndian<quint64>(bytes.constData());
    const quint16 top = qFromLittleEndian<quint16>(bytes.constData() + 8);
    const bool negative = (top & 0x8000) != 0;
    const int exponent = top & 0x7FFF;
    // An all-ones exponent encodes infinity or NaN in this format.
    if (exponent == 0x7FFF) {
        NotAnInteger(QStringLiteral("an infinite or undefined floating point value"));
    }
    // A zero mantissa is zero of either sign, whatever the exponent.
    if (mantissa == 0) {
        return 0;
    }
    // Example: 1.0 has exponent 16383 and mantissa 2^63, so shift 63 and the result is 1; exponent
    // 16446 gives shift 0, the mantissa as it stands, and any larger exponent exceeds 64 bits.
    const int shift = 16383 + 63 - exponent;  // value = mantissa / 2^shift
    if (shift < 0) {
        NotAnInteger(QStringLiteral("a floating point value beyond 64 bits"));
    }
    return SignedInRange(negative, ShiftRightRounded(mantissa, shift),
                         QStringLiteral("a floating point value beyond 64 bits"));
}

// As the classic component writer does: a string property that is empty and a 64-bit, float
// or date-time property that is 0 are left out (a reader keeps the initial value, which is
// the same). Ordinal properties (integers, enumerations, Booleans) are always written.
bool IsLeftOut(const QMetaProperty& property, const QVariant& value) {
    // A date property is a Double, so it falls under the Double case here.
    switch (property.metaType().id()) {
        case QMetaType::QString:
            return value.toString().isEmpty();
        case QMetaType::LongLong:
            return value.toLongLong() == 0;
        case QMetaType::Double:
            return value.toDouble() == 0;
        default:
            return false;
    }
}

QString PropertyError(const QString& className, const QByteArray& name, const QString& what) {
    return QStringLiteral("Error reading %1.%2: %3")
        .arg(className, QString::fromLatin1(name), what);
}

}  // namespace

void TStreamWriter::WriteShortString(const QByteArray& bytes) {
    // The length must fit the single length byte; a longer string throws instead of being
    // truncated.
    if (bytes.size() > 255) {
        throw EStreamError(
            QStringLiteral("Short string too long: %1").arg(QString::fromLatin1(bytes)));
    }
    FBytes.append(static_cast<char>(bytes.size()));
    FBytes.append(bytes);
}

void TStreamWriter::WriteInteger(qint64 value) {
    // Example: 100 is written as Int8 in one byte, 1000 as Int16 in two, 100000 as Int32 in four
    // and 2^40 as Int64 in eight, all little-endian.
    if (value >= std::numeric_limits<qint8>::min() && value <= std::numeric_limits<qint8>::max()) {
        WriteTag(TValueTag::Int8);
        FBytes.append(static_cast<char>(value));
    } else if (value >= std::numeric_limits<qint16>::min() &&
               value <= std::numeric_limits<qint16>::max()) {
        WriteTag(TValueTag::Int16);
        const auto le = qToLittleEndian(static_cast<qint16>(value));
        WriteRaw(&le, sizeof le);
    } else if (value >= std::numeric_limits<qint32>::min() &&
               value <= std::numeric_limits<qint32>::max()) {
        WriteTag(TValueTag::Int32);
        const auto le = qToLittleEndian(static_cast<qint32>(value));
        WriteRaw(&le, sizeof le);
    } else {
        WriteTag(TValueTag::Int64);
        const auto le = qToLittleEndian(value);
        WriteRaw(&le, sizeof le);
    }
}

void TStreamWriter::WriteString(const QString& text) {
    if (IsAscii(text)) {
        // toLatin1 is exact here, because every character is below 128.
        const QByteArray bytes = text.toLatin1();
        if (bytes.size() <= 255) {
            WriteTag(TValueTag::String);
            WriteShortString(bytes);
            return;
        }
        WriteTag(TValueTag::LString);
        // Long string: a 32-bit little-endian byte count, then the bytes, for ASCII text over 255
        // bytes.
        const auto length = qToLittleEndian(static_cast<quint32>(bytes.size()));
        WriteRaw(&length, sizeof length);
        FBytes.append(bytes);
        return;
    }
    // Any non-ASCII text is written as UTF-8, whatever its length, so no character depends on
    // cp1251.
    const QByteArray bytes = text.toUtf8();
    WriteTag(TValueTag::Utf8String);
    const auto length = qToLittleEndian(static_cast<quint32>(bytes.size()));
    WriteRaw(&length, sizeof length);
    FBytes.append(bytes);
}

void TStreamWriter::WriteName(const QString& name) {
    // Text with unpaired surrogates has no exact UTF-8 form, so it is refused; WriteShortString
    // then refuses a UTF-8 form over 255 bytes.
    if (!name.isValidUtf16()) {
        throw EStreamError(QStringLiteral("Invalid name: %1").arg(name));
    }
    WriteShortString(name.toUtf8());
}

void TStreamWriter::WriteIdent(const QByteArray& name) {
    WriteTag(TValueTag::Ident);
    WriteShortString(name);
}

void TStreamWriter::WriteBinary(const QByteArray& bytes) {
    WriteTag(TValueTag::Binary);
    const auto length = qToLittleEndian(static_cast<quint32>(bytes.size()));
    WriteRaw(&length, sizeof length);
    FBytes.append(bytes);
}

void TStreamWriter::WriteDate(double days) {
    WriteTag(TValueTag::Date);
    quint64 bits = 0;
    // The double's bit pattern is copied and written little-endian, so ReadDate restores the exact
    // value.
    std::memcpy(&bits, &days, sizeof bits);
    const auto le = qToLittleEndian(bits);
    WriteRaw(&le, sizeof le);
}

QByteArray TStreamReader::Take(qint64 count) {
    // Comparing count with the bytes left, rather than FPos + count with the size, cannot overflow
    // for a huge length read from the stream; a negative count is refused too.
    if (count < 0 || count > FBytes.size() - FPos) {
        Fail(QStringLiteral("Stream read error: the stream ends inside a value"));
    }
    const QByteArray bytes = FBytes.mid(FPos, count);
    FPos += count;
    return bytes;
}

quint8 TStreamReader::ReadByte() {
    // Take(1) has already checked that a byte remains, so index 0 is in range.
    return static_cast<quint8>(Take(1)[0]);
}

quint8 TStreamReader::PeekByte() const {
    // ReadComponent uses this to find the zero byte that ends the property list; running out first
    // means the stream was cut short.
    if (AtEnd()) {
        Fail(QStringLiteral("Stream read error: the stream ends before its end marker"));
    }
    return static_cast<quint8>(FBytes[FPos]);
}

QByteArray TStreamReader::ReadShortString() {
    // The length byte is unsigned, so a short string holds 0 to 255 bytes.
    return Take(ReadByte());
}

TValueTag TStreamReader::ReadTag() {
    return static_cast<TValueTag>(ReadByte());
}

quint32 TStreamReader::ReadLength() {
    return qFromLittleEndian<quint32>(Take(4).constData());
}

qint64 TStreamReader::ReadInteger(TValueTag tag) {
    switch (tag) {
        case TValueTag::Int8:
            // Cast through qint8 so that byte 0xFF reads as -1, matching the signed Int8 that
            // WriteInteger writes.
            return static_cast<qint8>(ReadByte());
        case TValueTag::Int16:
            return qFromLittleEndian<qint16>(Take(2).constData());
        case TValueTag::Int32:
            return qFromLittleEndian<qint32>(Take(4).constData());
        case TValueTag::Int64:
            return qFromLittleEndian<qint64>(Take(8).constData());
        default:
            // Fail never returns, so the switch needs no value after it.
            Fail(QStringLiteral("Invalid property value: an integer was expected (value kind %1)")
                     .arg(static_cast<int>(tag)));
    }
}

QString TStreamReader::ReadName() {
    const QByteArray bytes = ReadShortString();
    // Strict decoding: invalid UTF-8 is refused, with its bytes shown in hex, instead of being
    // replaced.
    auto name = platform::FromUtf8Strict(bytes);
    if (!name) {
        Fail(QStringLiteral("Invalid stream format: a name is not valid text (%1)")
                 .arg(QString::fromLatin1(bytes.toHex(' '))));
    }
    return *name;
}

QString TStreamReader::ReadString(TValueTag tag) {
    switch (tag) {
        case TValueTag::String:
            return platform::FromCp1251(ReadShortString());
        case TValueTag::LString:
            return platform::FromCp1251(Take(ReadLength()));
        case TValueTag::Utf8String:
            // QString::fromUtf8 replaces invalid sequences rather than refusing them, unlike
            // ReadName.
            return QString::fromUtf8(Take(ReadLength()));
        case TValueTag::WString: {
            // The length counts UTF-16 units; widening to qint64 before doubling keeps a length up
            // to 2^32-1 from overflowing 32 bits.
            const QByteArray units = Take(qint64(ReadLength()) * 2);
            QString text(units.size() / 2, Qt::Uninitialized);
            for (qsizetype i = 0; i < text.size(); ++i) {
                // Units are kept as they stand, unpaired surrogates included.
                text[i] = QChar(qFromLittleEndian<quint16>(units.constData() + 2 * i));
            }
            return text;
        }
        default:
            Fail(QStringLiteral("Invalid property value: a string was expected (value kind %1)")
                     .arg(static_cast<int>(tag)));
    }
}

qint64 TStreamReader::ReadVariantInt64(TValueTag tag) {
    switch (tag) {
        case TValueTag::Null:
        case TValueTag::Nil:
            return 0;
        case TValueTag::Int8:
        case TValueTag::Int16:
        case TValueTag::Int32:
        case TValueTag::Int64:
            return ReadInteger(tag);
        case TValueTag::False:
            return 0;
        case TValueTag::True:
            return -1;  // a Boolean variant's True
        case TValueTag::Extended:
            // An Extended value is 10 bytes: 8 of mantissa, then 2 of sign and exponent.
            return RoundedExtended(Take(10));
        case TValueTag::Double:
        case TValueTag::Date: {
            const quint64 bits = qFromLittleEndian<quint64>(Take(8).constData());
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            return RoundedDouble(value);
        }
        case TValueTag::Single: {
            const quint32 bits = qFromLittleEndian<quint32>(Take(4).constData());
            float value = 0;
            std::memcpy(&value, &bits, sizeof value);
            // A float converts exactly to double before the rounding.
            return RoundedDouble(value);
        }
        case TValueTag::Currency: {
            const qint64 units = qFromLittleEndian<qint64>(Take(8).constData());
            // Example: units 25000 (2.5) give whole 2 and rest 5000 with whole even, so 2; 35000
            // give 4; -15000 give whole -1 and rest -5000 with whole odd, so -2.
            const qint64 whole = units / 10000;
            const qint64 rest = units % 10000;  // the sign of units
            const qint64 restMagnitude = rest < 0 ? -rest : rest;
            const bool away = restMagnitude > 5000 || (restMagnitude == 5000 && (whole & 1) != 0);
            return whole + (away ? (units < 0 ? -1 : 1) : 0);
        }
        case TValueTag::String:
        case TValueTag::LString:
        case TValueTag::WString:
        case TValueTag::Utf8String: {
            // Example: " $1F " trims to $1F and reads as 31, "0x10" reads as 16, and "2.5" fails
            // as an integer, then rounds as a double to 2.
            const QString text = ReadString(tag).trimmed();
            bool ok = false;
            qint64 value = 0;
            if (text.startsWith(QLatin1Char('$'))) {
                value = text.mid(1).toLongLong(&ok, 16);
            } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
                value = text.mid(2).toLongLong(&ok, 16);
            } else {
                value = text.toLongLong(&ok, 10);
            }
            if (ok) {
                return value;
            }
            const double number = text.toDouble(&ok);
            if (!ok) {
                NotAnInteger(QStringLiteral("the text \"%1\"").arg(text));
            }
            return RoundedDouble(number);
        }
        default:
            Fail(QStringLiteral("Invalid property value: a number was expected (value kind %1)")
                     .arg(static_cast<int>(tag)));
    }
}

bool TStreamReader::ReadBoolean(TValueTag tag) {
    // Only the two Boolean tags are accepted; integers and strings are not converted.
    if (tag != TValueTag::False && tag != TValueTag::True) {
        Fail(QStringLiteral("Invalid property value: a Boolean was expected (value kind %1)")
                 .arg(static_cast<int>(tag)));
    }
    return tag == TValueTag::True;
}

QByteArray TStreamReader::ReadIdent(TValueTag tag) {
    if (tag != TValueTag::Ident) {
        Fail(QStringLiteral("Invalid property value: an identifier was expected (value kind %1)")
                 .arg(static_cast<int>(tag)));
    }
    return ReadShortString();
}

QByteArray TStreamReader::ReadBinary(TValueTag tag) {
    if (tag != TValueTag::Binary) {
        Fail(QStringLiteral("Invalid property value: binary data was expected (value kind %1)")
                 .arg(static_cast<int>(tag)));
    }
    return Take(ReadLength());
}

double TStreamReader::ReadDate(TValueTag tag) {
    if (tag != TValueTag::Date) {
        Fail(QStringLiteral("Invalid property value: a date was expected (value kind %1)")
                 .arg(static_cast<int>(tag)));
    }
    const quint64 bits = qFromLittleEndian<quint64>(Take(8).constData());
    double days = 0;
    std::memcpy(&days, &bits, sizeof days);
    return days;
}

// The base class writes nothing extra and knows no extra name, so ReadComponent reports any
// unknown name as a missing property.
void TPharmServerComponent::WriteExtraProperties(TStreamWriter&) const {}

bool TPharmServerComponent::ReadExtraProperty(const QByteArray&, TValueTag, TStreamReader&) {
    return false;
}

void RegisterComponentClass(const QString& className, TComponentFactory factory) {
    TRegistry& registry = Registry();
    // A new name is appended to order once; registering it again only replaces its factory.
    if (registry.factories.count(className) == 0) {
        registry.order.push_back(className);
    }
    registry.factories[className] = std::move(factory);
}

void UnregisterComponentClasses() {
    Registry().order.clear();
    Registry().factories.clear();
}

QStringList RegisteredComponentClasses() {
    return QStringList(Registry().order.begin(), Registry().order.end());
}

std::unique_ptr<TPharmServerComponent> CreateComponent(const QString& className, QObject* owner) {
    const auto it = Registry().factories.find(className);
    // An unregistered name gives nullptr without throwing; ReadComponent turns that into an error.
    return it == Registry().factories.end() ? nullptr : it->second(owner);
}

QByteArray WriteComponent(const TPharmServerComponent& component) {
    const QMetaObject* meta = component.metaObject();
    TStreamWriter body;
    // The class name goes out as a plain short string, while the object name goes through
    // WriteName's UTF-8 check; ReadComponent reads both with ReadName.
    body.WriteShortString(BareClassName(meta));
    body.WriteName(component.objectName());
    // Starting at TPharmServerComponent's offset skips QObject's objectName, which is already
    // written as the object name, and covers Tag and every subclass property.
    for (int i = TPharmServerComponent::staticMetaObject.propertyOffset();
         i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(&component);
        if (qstrcmp(property.name(), "Tag") == 0 && value.toInt() == 0) {
            continue;  // the component's Tag is written only when set
        }
        if (IsLeftOut(property, value)) {
            continue;
        }
        body.WriteProperty(property.name());
        // The date check comes first, because a date property is a double that would otherwise
        // reach the final branch and be written as an integer; then enums by key name, Booleans,
        // strings, and the rest as integers.
        if (IsDateProperty(meta, property.name())) {
            body.WriteDate(value.toDouble());
        } else if (property.isEnumType()) {
            // The enumerator's key name is written, and ReadComponent maps it back through
            // keyToValue.
            body.WriteIdent(property.enumerator().valueToKey(value.toInt()));
        } else if (property.metaType().id() == QMetaType::Bool) {
            body.WriteBoolean(value.toBool());
        } else if (property.metaType().id() == QMetaType::QString) {
            body.WriteString(value.toString());
        } else {
            body.WriteInteger(value.toLongLong());
        }
    }
    component.WriteExtraProperties(body);
    body.WriteEnd();  // end of the properties
    body.WriteEnd();  // end of the (empty) list of children
    // The signature is prepended once the body is complete.
    return kSignature + body.Bytes();
}

std::unique_ptr<TPharmServerComponent> ReadComponent(const QByteArray& bytes, QObject* owner) {
    if (!bytes.startsWith(kSignature)) {
        Fail(QStringLiteral("Invalid stream format: the signature TPF0 is missing"));
    }
    // The reader keeps a reference to its bytes, so body must outlive reader; both are locals of
    // this call.
    const QByteArray body = bytes.mid(kSignature.size());
    TStreamReader reader(body);
    const QString className = reader.ReadName();
    // The stream's class name picks the factory, and owner is passed to it.
    std::unique_ptr<TPharmServerComponent> component = CreateComponent(className, owner);
    if (!component) {
        Fail(QStringLiteral("Class %1 not found").arg(className));
    }
    component->setObjectName(reader.ReadName());
    const QMetaObject* meta = component->metaObject();
    // The list runs until a zero byte, the empty name that ends the properties.
    while (reader.PeekByte() != 0) {
        const QByteArray name = reader.ReadShortString();
        const TValueTag tag = reader.ReadTag();
        const int index = meta->indexOfProperty(name.constData());
        // indexOfProperty gives -1 for an unknown name, and QObject's objectName lies below the
        // offset too; both are handed to ReadExtraProperty.
        if (index < TPharmServerComponent::staticMetaObject.propertyOffset()) {
            bool known = false;
            try {
                known = component->ReadExtraProperty(name, tag, reader);
            } catch (const EStreamError& e) {
                Fail(PropertyError(className, name, e.Message()));
            }
            if (!known) {
                Fail(PropertyError(className, name, QStringLiteral("Property does not exist")));
            }
            continue;
        }
        const QMetaProperty property = meta->property(index);
        QVariant value;
        try {
            // Tags are checked against the property in the same order that WriteComponent writes
            // them, so each written stream reads back.
            if (IsDateProperty(meta, name.constData())) {
                value = reader.ReadDate(tag);
            } else if (property.isEnumType()) {
                const QByteArray key = reader.ReadIdent(tag);
                bool ok = false;
                const int number = property.enumerator().keyToValue(key.constData(), &ok);
                if (!ok) {
                    Fail(QStringLiteral("Invalid property value %1").arg(QString::fromLatin1(key)));
                }
                value = number;
            } else if (property.metaType().id() == QMetaType::Bool) {
                value = reader.ReadBoolean(tag);
            } else if (property.metaType().id() == QMetaType::QString) {
                value = reader.ReadString(tag);
            } else {
                // Integer properties accept only the four integer tags.
                const qint64 number = reader.ReadInteger(tag);
                // Example: an int property reading the Int64 value 3000000000 is refused rather
                // than truncated.
                if (property.metaType().id() == QMetaType::Int &&
                    (number < std::numeric_limits<qint32>::min() ||
                     number > std::numeric_limits<qint32>::max())) {
                    Fail(QStringLiteral("Invalid property value %1: out of range").arg(number));
                }
                value = number;
            }
        } catch (const EStreamError& e) {
            Fail(PropertyError(className, name, e.Message()));
        }
        // QMetaProperty::write returns false when the value cannot be converted to the property's
        // type or the property cannot be written.
        if (!property.write(component.get(), value)) {
            Fail(PropertyError(className, name, QStringLiteral("Invalid property value")));
        }
    }
    // Takes the zero byte that PeekByte stopped at.
    reader.ReadByte();  // end of the properties
    // The child list must be empty, so its end byte has to come right away.
    if (reader.ReadByte() != 0) {
        Fail(QStringLiteral("Invalid stream format: child objects are not expected in %1")
                 .arg(className));
    }
    return component;
}

}  // namespace orvx::protocol
