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
    String = 6,
    Ident = 7,
    False = 8,
    True = 9,
    Binary = 10,
    LString = 12,
    Date = 17,
    Int64 = 19,
    Utf8String = 20,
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

    // The value that follows its tag; throws EStreamError for another kind.
    qint64 ReadInteger(TValueTag tag);
    QString ReadString(TValueTag tag);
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
