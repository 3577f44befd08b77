/*
 * Tests component streaming in the protocol module. Classes are created by their registered name,
 * written by WriteComponent into a stream that starts with TPF0, and read back by ReadComponent.
 * The helper functions build streams by hand from a one-byte tag followed by a little-endian
 * payload. This lets the tests check the exact bytes written, which values are left out, which
 * encodings are accepted on read, and that malformed input throws an EStreamError whose message
 * names the bad part. FillEverything and ExpectSameState walk the meta-object property list, so
 * published properties added later are covered without changing these tests.
 */
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <bit>
#include <cstring>

#include "platform/CodePage.h"
#include "protocol/PharmServerProtocol.h"

using namespace orvx::protocol;

namespace {

class ProtocolTest : public ::testing::Test {
protected:
    TProtocolClassesModule FClasses;
};

// RegisteredComponentClasses() is compared against this list in this exact order.
const QStringList kClasses{"TPharmServerCommand",
                           "TPharmServerCommandResult",
                           "TPharmServerLoginCommand",
                           "TPharmServerLoginResult",
                           "TPharmServerLoginPacketCommand",
                           "TPharmServerLoginPacketResult",
                           "TPharmServerNomActualizationCommand",
                           "TPharmServerNomActualizationResult",
                           "TPharmServerPrepareReplicationCommand",
                           "TPharmServerPrepareReplicationResult",
                           "TPharmServerLoginCommunicationPacketResult",
                           "TPharmServerReplicationCommand",
                           "TPharmServerReplicationResult",
                           "TPharmServerRefreshDataCommand",
                           "TPharmServerConfirmActionCommand",
                           "TPharmServerConfirmActionResult",
                           "TPharmServerSendFileCommand",
                           "TPharmServerSendFileResult"};

// Builds a short string as the stream stores it: one length byte, then the bytes. For example,
// Short("PacketSize") is "\x0A" followed by the ten letters. The char cast wraps lengths above
// 255.
QByteArray Short(const QByteArray& text) {
    return char(text.size()) + text;
}

// Sets every published property to a value unlike its initial one, and fills the buffers.
void FillEverything(TPharmServerComponent& object) {
    object.setObjectName("Обект1");
    object.Tag = 70000;
    const QMetaObject* meta = object.metaObject();
    // The loop starts one past TPharmServerComponent's own property offset, so the first property
    // declared there keeps its value. ExpectSameState starts at the offset itself, so it still
    // compares that property.
    for (int i = TPharmServerComponent::staticMetaObject.propertyOffset() + 1;
         i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        QVariant value;
        if (property.isEnumType()) {
            const QMetaEnum e = property.enumerator();
            // Every enum property gets the last key of its enum.
            value = e.value(e.keyCount() - 1);
        } else if (property.metaType().id() == QMetaType::Bool) {
            value = !property.read(&object).toBool();
        } else if (property.metaType().id() == QMetaType::QString) {
            // The 300-character tail makes every string far longer than a one-byte length can
            // count, and the Cyrillic prefix makes it non-ASCII.
            value = QStringLiteral("Стойност %1 ").arg(property.name()) + QString(300, 'x');
        } else if (property.metaType().id() == QMetaType::Double) {
            value = 46000.75;
        } else if (property.metaType().id() == QMetaType::Int) {
            // The index is part of the value, so each integer property gets a different value and
            // two properties swapped on the wire would be caught.
            value = -100000 - i;
        } else {
            // Every other type is treated as 64-bit. 5000000000 is above the 32-bit range, so it
            // cannot be carried as a narrower integer.
            value = qint64(5000000000LL) + i;
        }
        // If a property refuses the value, for example because its type matches none of the
        // branches above, the assertion stops the fill and names that property.
        ASSERT_TRUE(property.write(&object, value)) << property.name();
    }
    if (auto* login = dynamic_cast<TPharmServerLoginCommand*>(&object)) {
        login->SetCustomerInfo("клиент");
    }
    if (auto* login = dynamic_cast<TPharmServerLoginResult*>(&object)) {
        login->SetCustomerInfo(QByteArray(300, '\x01'));
        login->SetCustomerInfoSize(7);  // travels on its own, mismatch included
    }
    if (auto* packet = dynamic_cast<TPharmServerLoginPacketCommand*>(&object)) {
        packet->SetData(QByteArray("\x00\xFF\x10", 3));
    }
    if (auto* packet = dynamic_cast<TPharmServerLoginPacketResult*>(&object)) {
        // 70000 bytes is more than a 16-bit count can hold.
        packet->SetData(QByteArray(70000, '\x7F'));
    }
}

// The ASSERT on metaObject makes both objects the same class, so the unchecked casts of b below
// succeed whenever the cast of a does.
void ExpectSameState(const TPharmServerComponent& a, const TPharmServerComponent& b) {
    ASSERT_EQ(a.metaObject(), b.metaObject());
    EXPECT_EQ(a.objectName(), b.objectName());
    EXPECT_EQ(a.Tag, b.Tag);
    const QMetaObject* meta = a.metaObject();
    for (int i = TPharmServerComponent::staticMetaObject.propertyOffset();
         i < meta->propertyCount(); ++i) {
        EXPECT_EQ(meta->property(i).read(&a), meta->property(i).read(&b))
            << meta->className() << "." << meta->property(i).name();
    }
    if (auto* x = dynamic_cast<const TPharmServerLoginCommand*>(&a)) {
        auto* y = dynamic_cast<const TPharmServerLoginCommand*>(&b);
        EXPECT_EQ(x->CustomerInfo(), y->CustomerInfo());
        EXPECT_EQ(x->CustomerInfoSize(), y->CustomerInfoSize());
    }
    if (auto* x = dynamic_cast<const TPharmServerLoginResult*>(&a)) {
        auto* y = dynamic_cast<const TPharmServerLoginResult*>(&b);
        EXPECT_EQ(x->CustomerInfo(), y->CustomerInfo());
        EXPECT_EQ(x->CustomerInfoSize(), y->CustomerInfoSize());
    }
    if (auto* x = dynamic_cast<const TPharmServerLoginPacketCommand*>(&a)) {
        EXPECT_EQ(x->Data(), dynamic_cast<const TPharmServerLoginPacketCommand*>(&b)->Data());
    }
    if (auto* x = dynamic_cast<const TPharmServerLoginPacketResult*>(&a)) {
        EXPECT_EQ(x->Data(), dynamic_cast<const TPharmServerLoginPacketResult*>(&b)->Data());
    }
}

}  // namespace

// Names outside the registered list, such as TArticle, give nullptr even though NomObjectClassName
// returns that name.
TEST_F(ProtocolTest, EveryClassIsCreatedByItsRegisteredName) {
    EXPECT_EQ(RegisteredComponentClasses(), kClasses);
    QObject owner;
    for (const QString& name : kClasses) {
        auto object = CreateComponent(name, &owner);
        ASSERT_TRUE(object) << name.toStdString();
        EXPECT_EQ(QByteArray(object->metaObject()->className()),
                  "orvx::protocol::" + name.toLatin1());
        EXPECT_EQ(object->parent(), &owner);
    }
    EXPECT_EQ(CreateComponent("TArticle"), nullptr);
    EXPECT_EQ(NomObjectClassName(notSQLDataPack), "TSQLDataPack");
    EXPECT_EQ(NomObjectClassName(notArticle), "TArticle");
}

TEST_F(ProtocolTest, InitialValuesAndValidity) {
    EXPECT_EQ(TPharmServerSendFileCommand().StartPosition, -1);
    EXPECT_EQ(TPharmServerNomActualizationResult().NomKey, -1);
    EXPECT_TRUE(TPharmServerConfirmActionCommand().CheckResult);

    // A default login command read back has empty customer info and a size of 0, and this pair is
    // reported as not valid.
    const TPharmServerLoginCommand fresh;
    const auto back = ReadComponent(WriteComponent(fresh));
    const auto* login = dynamic_cast<const TPharmServerLoginCommand*>(back.get());
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->CustomerInfo().isEmpty());
    EXPECT_EQ(login->CustomerInfoSize(), 0);
    EXPECT_FALSE(login->IsCustomerInfoValid());

    // SetData also sets PacketSize to the data length. Validity then depends on PacketSize
    // matching the data: 10 against 10 bytes passes, while 9 or 0 fails.
    TPharmServerLoginPacketCommand packet;
    packet.SetData(QByteArray(10, 'a'));
    EXPECT_EQ(packet.PacketSize, 10);
    EXPECT_TRUE(packet.IsPacketDataValid());
    packet.PacketSize = 9;
    EXPECT_FALSE(packet.IsPacketDataValid());
    packet.PacketSize = 0;
    EXPECT_FALSE(packet.IsPacketDataValid());
    // TPharmServerLoginPacketCommand also carries customer info. It is valid right after
    // SetCustomerInfo("abc"), but a size of 4 against 3 bytes is not.
    packet.SetCustomerInfo("abc");
    EXPECT_TRUE(packet.IsCustomerInfoValid());
    packet.SetCustomerInfoSize(4);
    EXPECT_FALSE(packet.IsCustomerInfoValid());
}

// Writing the read-back object again must give identical bytes, so reading keeps everything the
// writer emits.
TEST_F(ProtocolTest, FilledObjectsSurviveARoundTrip) {
    for (const QString& name : kClasses) {
        auto original = CreateComponent(name);
        FillEverything(*original);
        const QByteArray bytes = WriteComponent(*original);
        const auto back = ReadComponent(bytes);
        ExpectSameState(*original, *back);
        EXPECT_EQ(WriteComponent(*back), bytes) << name.toStdString();
    }
}

TEST_F(ProtocolTest, WritesTheClassicFormat) {
    // The layout is the TPF0 signature, the class name, the object name (empty here), then pairs
    // of name and tagged value, and finally two zero bytes.
    const TPharmServerConfirmActionResult fresh;
    // The empty ErrorMessage is left out; the integer is written though it is 0.
    EXPECT_EQ(WriteComponent(fresh), "TPF0" + Short("TPharmServerConfirmActionResult") + Short("") +
                                         Short("NextDataResponseCheckInterval") +
                                         QByteArray("\x02\x00", 2) + Short("CustomerInfo") +
                                         QByteArray("\x0A\x00\x00\x00\x00", 5) +
                                         Short("PrivateProperties") + QByteArray("\x02\x00", 2) +
                                         QByteArray("\x00\x00", 2));

    TPharmServerNomActualizationCommand command;
    command.NomObjectType = notSupplier;
    command.PacketSize = 300;
    command.Remark = "Бел";
    const QByteArray bytes = WriteComponent(command);
    // 300 does not fit the one-byte signed form, so it is written after tag \x03 as two bytes, low
    // byte first: 0x2C, 0x01 (0x012C = 300).
    EXPECT_TRUE(bytes.contains(Short("PacketSize") + QByteArray("\x03\x2C\x01", 3)));
    // Enum values travel as their identifier text, not as a number.
    EXPECT_TRUE(bytes.contains(Short("NomObjectType") + "\x07" + Short("notSupplier")));
    // Strings are written as UTF-8 after a four-byte byte count. "Бел" is three Cyrillic letters,
    // which take six bytes.
    EXPECT_TRUE(bytes.contains(Short("Remark") + QByteArray("\x14\x06\x00\x00\x00", 5) +
                               QStringLiteral("Бел").toUtf8()));
}

TEST_F(ProtocolTest, ReadsAHandWrittenStream) {
    double days = 45000.5;
    QByteArray date("\x11");
    date.append(reinterpret_cast<const char*>(&days), 8);  // little-endian on this machine
    // On the wire, a property named PrivateProperties fills CustomerInfoSize. WholePacketSize
    // carries 1 << 32, which needs the eight-byte integer form.
    const QByteArray stream = "TPF0" + Short("TPharmServerReplicationCommand") + Short("Cmd") +
                              Short("Tag") + QByteArray("\x04\x10\x27\x00\x00", 5) +  // 10000
                              Short("ArchiveFileName") + "\x06" + Short("a.rar") +    //
                              Short("ArchiveGenDate") + date +                        //
                              Short("WholePacketSize") +
                              QByteArray("\x13\x00\x00\x00\x00\x01\x00\x00\x00", 9) +
                              Short("Data") + QByteArray("\x0A\x02\x00\x00\x00\xAB\xCD", 7) +  //
                              Short("PrivateProperties") + QByteArray("\x02\x05", 2) +         //
                              QByteArray("\x00\x00", 2);
    const auto object = ReadComponent(stream);
    const auto* command = dynamic_cast<const TPharmServerReplicationCommand*>(object.get());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->objectName(), "Cmd");
    EXPECT_EQ(command->Tag, 10000);
    EXPECT_EQ(command->ArchiveFileName, "a.rar");
    EXPECT_EQ(command->ArchiveGenDate, 45000.5);
    EXPECT_EQ(command->WholePacketSize, 1LL << 32);
    EXPECT_EQ(command->PacketSize, 0);  // left out: keeps its initial value
    EXPECT_EQ(command->Data(), QByteArray("\xAB\xCD", 2));
    EXPECT_EQ(command->CustomerInfoSize(), 5);
    // PacketStartPosition is absent from the stream, so it stays at 0 like PacketSize.
    EXPECT_EQ(command->PacketStartPosition, 0);
}

TEST_F(ProtocolTest, BadStreamsFailWithAClearError) {
    TPharmServerSendFileResult full;
    FillEverything(full);
    const QByteArray good = WriteComponent(full);
    // Every proper prefix of a valid stream, from empty up to one byte short, must throw an
    // EStreamError instead of returning a partial object.
    for (qsizetype size = 0; size < good.size(); ++size) {
        EXPECT_THROW(ReadComponent(good.left(size)), EStreamError) << size;
    }
    const QByteArray head = "TPF0" + Short("TPharmServerSendFileCommand") + Short("");
    const QByteArray end("\x00\x00", 2);
    // The cases, in order, are: a bad signature, an unknown class, an unknown property, text for
    // an integer, 1 << 32 for StartPosition, an integer for a string, text for the Data buffer, a
    // name missing from the enum, a nonzero byte after the property list, and a buffer length of
    // 0x7FFFFFFF that runs past the end. Each case gives the bytes and a substring the error
    // message must contain.
    const struct {
        QByteArray bytes;
        const char* message;
    } cases[] = {
        {"TPX0" + good.mid(4), "TPF0"},
        {"TPF0" + Short("TNoSuchClass") + Short("") + end, "TNoSuchClass"},
        {head + Short("Colour") + "\x02\x01" + end, "Colour"},
        {head + Short("FileSize") + "\x06" + Short("12") + end, "FileSize"},
        {head + Short("StartPosition") + QByteArray("\x13\x00\x00\x00\x00\x01\x00\x00\x00", 9) +
             end,
         "StartPosition"},
        {head + Short("PacketFileName") + "\x02\x01" + end, "PacketFileName"},
        {head + Short("Data") + "\x06" + Short("x") + end, "Data"},
        {"TPF0" + Short("TPharmServerNomActualizationCommand") + Short("") +
             Short("NomObjectType") + "\x07" + Short("notNothing") + end,
         "notNothing"},
        {head + QByteArray("\x00\x01", 2), "child"},
        {head + Short("Data") + QByteArray("\x0A\xFF\xFF\xFF\x7F", 5) + end, "ends"},
    };
    for (const auto& c : cases) {
        try {
            ReadComponent(c.bytes);
            // ADD_FAILURE does not stop the test, so the remaining cases still run after one is
            // wrongly accepted.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const EStreamError& e) {
            // Only EStreamError is caught here. Any other exception escapes and fails the whole
            // test.
            EXPECT_TRUE(e.Message().contains(c.message)) << e.what();
        }
    }
}

TEST_F(ProtocolTest, LeavesOutEmptyStringsAndZero64BitAndDateValues) {
    TPharmServerReplicationCommand replication;
    // A fresh replication command writes only CustomerInfo and Data, as zero-length blocks, plus
    // PrivateProperties 0. Its empty strings and its zero 64-bit and date values are absent.
    EXPECT_EQ(WriteComponent(replication),
              "TPF0" + Short("TPharmServerReplicationCommand") + Short("") + Short("CustomerInfo") +
                  QByteArray("\x0A\x00\x00\x00\x00", 5) + Short("PrivateProperties") +
                  QByteArray("\x02\x00", 2) + Short("Data") +
                  QByteArray("\x0A\x00\x00\x00\x00", 5) + QByteArray("\x00\x00", 2));
    replication.PacketEndPosition = 1;
    EXPECT_TRUE(WriteComponent(replication).contains(Short("PacketEndPosition") + "\x02\x01"));

    // Ordinal properties are written whatever their value.
    const QByteArray sendFile = WriteComponent(TPharmServerSendFileCommand());
    // -1 is written in the one-byte signed form as 0xFF.
    EXPECT_TRUE(sendFile.contains(Short("StartPosition") + "\x02\xFF"));
    EXPECT_TRUE(sendFile.contains(Short("FileSize") + QByteArray("\x02\x00", 2)));
    EXPECT_FALSE(sendFile.contains("PacketFileName"));
    EXPECT_FALSE(sendFile.contains("PacketSize"));
    const QByteArray confirm = WriteComponent(TPharmServerNomActualizationResult());
    // The tag \x08 has no payload. The PrivateProperties test reads \x08 as 0 and \x09 as -1.
    EXPECT_TRUE(confirm.contains(Short("RequestProceeded") + "\x08"));
    // NomObjectType is written at its initial value because enums count as ordinal.
    EXPECT_TRUE(confirm.contains(Short("NomObjectType") + "\x07" + Short("notArticle")));
    EXPECT_FALSE(confirm.contains("ActionRequestID"));
}

namespace {

// Le32 copies the host's bytes, so these helpers match the stream only on a little-endian host.
QByteArray Le32(quint32 value) {
    return QByteArray(reinterpret_cast<const char*>(&value), 4);  // little-endian here
}

QByteArray Le64(quint64 value) {
    return QByteArray(reinterpret_cast<const char*>(&value), 8);
}

// Builds a ten-byte extended float after tag \x05: a 64-bit mantissa with an explicit leading bit,
// then sign and biased exponent. For example, mantissa 0xC8 followed by zeros is 200/128 = 1.5625,
// and exponent 0x4002 is bias + 3, so the value is 1.5625 × 8 = 12.5. Setting 0x8000 in the
// exponent word makes the value negative.
QByteArray Extended(quint64 mantissa, quint16 signAndExponent) {
    return "\x05" + Le64(mantissa) + QByteArray(reinterpret_cast<const char*>(&signAndExponent), 2);
}

QByteArray Double(double value) {
    quint64 bits = 0;
    std::memcpy(&bits, &value, 8);
    return "\x15" + Le64(bits);
}

QByteArray Single(float value) {
    quint32 bits = 0;
    std::memcpy(&bits, &value, 4);
    return "\x0F" + Le32(bits);
}

// A UTF-16 string after tag \x12. The count is in characters, not bytes, and each code unit is
// written low byte first.
QByteArray WideString(const QString& text) {
    QByteArray bytes = "\x12" + Le32(text.size());
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    }
    return bytes;
}

// A TPharmServerNomActualizationCommand stream with one more property.
QByteArray NomCommand(const QByteArray& property, const QByteArray& value,
                      const QByteArray& objectName = "") {
    return "TPF0" + Short("TPharmServerNomActualizationCommand") + Short(objectName) +
           Short(property) + value + QByteArray("\x00\x00", 2);
}

}  // namespace

TEST_F(ProtocolTest, ReadsEveryStringKind) {
    const QString text = QStringLiteral("Бележка аб");
    // The same text in four forms: a short cp1251 string, a cp1251 string with a four-byte length,
    // UTF-16 and UTF-8. Each must read back equal.
    const QByteArray cp1251 = orvx::platform::ToCp1251(text);
    const QByteArray values[] = {
        "\x06" + Short(cp1251),
        "\x0C" + Le32(cp1251.size()) + cp1251,
        WideString(text),
        "\x14" + Le32(text.toUtf8().size()) + text.toUtf8(),
    };
    for (const QByteArray& value : values) {
        const auto object = ReadComponent(NomCommand("Remark", value));
        EXPECT_EQ(dynamic_cast<TPharmServerNomActualizationCommand&>(*object).Remark, text)
            << value.toHex().toStdString();
    }
}

TEST_F(ProtocolTest, PrivatePropertiesTakesAnyValueThatIsAnInteger) {
    const struct {
        QByteArray value;
        qint64 size;
    } cases[] = {
        {QByteArray("\x02\x05", 2), 5},
        {"\x13" + Le64(quint64(1) << 40), qint64(1) << 40},
        {Extended(0xC800000000000000ULL, 0x4002), 12},  // 12.5: halves go to the even one
        {Extended(0xD800000000000000ULL, 0x4002), 14},  // 13.5
        {Extended(0xC800000000000000ULL, 0xC002), -12},
        {Extended(0, 0), 0},
        {Double(2.5), 2},
        {Double(-7.75), -8},
        {Single(3.5f), 4},
        {"\x10" + Le64(123456), 12},  // 12.3456 in currency units
        {"\x10" + Le64(quint64(-125000)), -12},
        {"\x11" + Le64(std::bit_cast<quint64>(45000.5)), 45000},
        {"\x09", -1},
        {"\x08", 0},
        {"\x06" + Short(" 42 "), 42},
        {"\x06" + Short("$10"), 16},
        {WideString("-9"), -9},
        {"\x06" + Short("2.5"), 2},
        {QByteArray("\x00", 1), 0},
        {"\x0D", 0},
    };
    for (const auto& c : cases) {
        const QByteArray stream = "TPF0" + Short("TPharmServerLoginCommand") + Short("") +
                                  Short("PrivateProperties") + c.value + QByteArray("\x00\x00", 2);
        const auto object = ReadComponent(stream);
        EXPECT_EQ(dynamic_cast<TPharmServerLoginCommand&>(*object).CustomerInfoSize(), c.size)
            << c.value.toHex().toStdString();
    }
    // Refused inputs are non-numeric text, values beyond the 64-bit range (1e30, infinity, and
    // 2^64 as exponent bias + 64) and a zero-length binary block.
    const QByteArray refused[] = {
        "\x06" + Short("abc"),
        Double(1e30),
        Extended(0x8000000000000000ULL, 0x7FFF),       // infinity
        Extended(0x8000000000000000ULL, 0x4000 + 63),  // 2^64
        "\x0A" + Le32(0),
    };
    for (const QByteArray& value : refused) {
        const QByteArray stream = "TPF0" + Short("TPharmServerLoginCommand") + Short("") +
                                  Short("PrivateProperties") + value + QByteArray("\x00\x00", 2);
        EXPECT_THROW(ReadComponent(stream), EStreamError) << value.toHex().toStdString();
    }
}

// What cannot be written is not read either: names are valid text of at most 255 bytes.
TEST_F(ProtocolTest, NamesAreValidTextOfAtMost255Bytes) {
    // A Cyrillic object name is accepted when it is valid UTF-8.
    const QByteArray cyrillicName = QStringLiteral("Команда").toUtf8();
    EXPECT_EQ(ReadComponent(NomCommand("Remark", "\x06" + Short("x"), cyrillicName))->objectName(),
              "Команда");
    // The bad names are a byte that can never start UTF-8, an overlong encoding of NUL, and 255
    // lead bytes with no continuation bytes. Each is refused both as the object name and as the
    // class name.
    for (const QByteArray& name :
         {QByteArray("\xFF\xFE"), QByteArray("\xC0\x80"), QByteArray(255, '\xE0')}) {
        EXPECT_THROW(ReadComponent(NomCommand("Remark", "\x06" + Short("x"), name)), EStreamError)
            << name.toHex().toStdString();
        EXPECT_THROW(ReadComponent("TPF0" + Short(name) + Short("") + QByteArray("\x00\x00", 2)),
                     EStreamError);
    }

    TPharmServerCommand command;
    command.setObjectName(QString(127, QChar(0x0436)));  // 254 bytes
    EXPECT_EQ(ReadComponent(WriteComponent(command))->objectName(), command.objectName());
    // The writer refuses what the reader would refuse: a name over 255 bytes or a lone surrogate
    // makes WriteComponent throw.
    command.setObjectName(QString(128, QChar(0x0436)));  // 256 bytes
    EXPECT_THROW(WriteComponent(command), EStreamError);
    command.setObjectName(QString(QChar(0xD800)));  // half of a surrogate pair
    EXPECT_THROW(WriteComponent(command), EStreamError);
}
