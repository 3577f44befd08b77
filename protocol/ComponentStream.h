#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

#include "platform/Errors.h"

namespace orvx::protocol {

// A stream that cannot be read: truncated, corrupt, or naming what the class does not have.
class EStreamError : public EError {
public:
    using EError::EError;
};

// The value kinds of the binary component format.
enum class TValueTag : quint8 {
    Null = 0,
    Int8 = 2,
    Int16 = 3,
    Int32 = 4,
    Extended = 5,  // 10-byte floating point
    String = 6,    // one length byte, bytes in the writer's code page (cp1251)
    Ident = 7,
    False = 8,
    True = 9,
    Binary = 10,
    LString = 12,  // 32-bit length, bytes in the writer's code page (cp1251)
    Nil = 13,      // an unassigned variant
    Single = 15,
    Currency = 16,  // 64-bit integer in units of 1/10000
    Date = 17,
    WString = 18,  // 32-bit length in UTF-16 units, then UTF-16LE
    Int64 = 19,
    Utf8String = 20,
    Double = 21,
};

// Writes values of the binary component format.
class TStreamWriter {
public:
    void WriteShortString(const QByteArray& bytes);  // one length byte, then the bytes
    void WriteTag(TValueTag tag) { FBytes.append(static_cast<char>(tag)); }
    void WriteEnd() { FBytes.append('\0'); }
    // The smallest of Int8, Int16, Int32 and Int64 that holds the value.
    void WriteInteger(qint64 value);
    // Short string for ASCII up to 255 bytes, long string beyond, UTF-8 string otherwise.
    void WriteString(const QString& text);
    // An object or class name: at most 255 bytes of UTF-8, from valid text; throws
    // EStreamError otherwise.
    void WriteName(const QString& name);
    void WriteBoolean(bool value) { WriteTag(value ? TValueTag::True : TValueTag::False); }
    void WriteIdent(const QByteArray& name);
    void WriteBinary(const QByteArray& bytes);
    void WriteDate(double days);
    void WriteProperty(const QByteArray& name) { WriteShortString(name); }

    const QByteArray& Bytes() const { return FBytes; }

private:
    void WriteRaw(const void* data, qsizetype size) {
        FBytes.append(static_cast<const char*>(data), size);
    }
    QByteArray FBytes;
};

// Reads values of the binary component format; every read is bounds-checked.
class TStreamReader {
public:
    explicit TStreamReader(const QByteArray& bytes) : FBytes(bytes) {}

    quint8 ReadByte();
    QByteArray ReadShortString();
    TValueTag ReadTag();
    // The next byte, without taking it.
    quint8 PeekByte() const;
    bool AtEnd() const { return FPos >= FBytes.size(); }

    // An object or class name: valid UTF-8, or EStreamError.
    QString ReadName();

    // The value that follows its tag; throws EStreamError for another kind.
    qint64 ReadInteger(TValueTag tag);
    // Any string kind: short and long strings in cp1251, wide and UTF-8 strings.
    QString ReadString(TValueTag tag);
    // A variant value of any kind that converts to a 64-bit integer, converted as variants
    // convert: floating values rounded to the nearest integer (halves to the even one),
    // True -1, False 0, a string by its number, Null and Unassigned 0. EStreamError for a
    // value that does not convert.
    qint64 ReadVariantInt64(TValueTag tag);
    bool ReadBoolean(TValueTag tag);
    QByteArray ReadIdent(TValueTag tag);
    QByteArray ReadBinary(TValueTag tag);
    double ReadDate(TValueTag tag);

private:
    QByteArray Take(qint64 count);
    quint32 ReadLength();
    const QByteArray& FBytes;
    qsizetype FPos = 0;
};

// The base of the protocol's streamable objects: a component with an owner (the Qt parent),
// a Name (objectName) and a Tag. Published properties are Q_PROPERTYs; classes with
// properties beyond them write and read them in WriteExtraProperties/ReadExtraProperty.
class TPharmServerComponent : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
public:
    explicit TPharmServerComponent(QObject* owner = nullptr) : QObject(owner) {}

    int Tag = 0;

    virtual void WriteExtraProperties(TStreamWriter& writer) const;
    // Reads the value (its tag already read) of an extra property; false when the class has
    // no extra property of this name.
    virtual bool ReadExtraProperty(const QByteArray& name, TValueTag tag, TStreamReader& reader);
};

// The classes that streams may name, created by class name.
using TComponentFactory = std::function<std::unique_ptr<TPharmServerComponent>(QObject*)>;
void RegisterComponentClass(const QString& className, TComponentFactory factory);
void UnregisterComponentClasses();
QStringList RegisteredComponentClasses();
// nullptr for a class that is not registered.
std::unique_ptr<TPharmServerComponent> CreateComponent(const QString& className,
                                                       QObject* owner = nullptr);

// The object as the stream format has it: "TPF0", class name, object name, properties, an
// end byte, an empty list of children and its end byte.
QByteArray WriteComponent(const TPharmServerComponent& component);

// Creates the object named by the stream's class name (it must be registered, see
// PharmServerProtocol.h) and reads its properties; properties left out keep their initial
// values. Throws EStreamError on anything it cannot read.
std::unique_ptr<TPharmServerComponent> ReadComponent(const QByteArray& bytes,
                                                     QObject* owner = nullptr);

}  // namespace orvx::protocol
