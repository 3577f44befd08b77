/*
 * Streams the login and packet extras and registers every protocol class by name. Each
 * WriteExtraProperties override lets its base write first and then adds its own holder's
 * properties. A packet class therefore writes the base properties, then CustomerInfo and
 * PrivateProperties, then Data. Each ReadExtraProperty override offers a name to its own holder
 * first and passes it to the base only when the holder does not claim it. The false that ends the
 * chain tells the caller that no level knows the name.
 */
#include "protocol/PharmServerProtocol.h"

namespace orvx::protocol {
namespace {

// Adds a factory under the Latin-1 class name. It builds a T owned by the given QObject and hands
// it back as the common base type.
template <typename T>
void Register(const char* name) {
    RegisterComponentClass(QString::fromLatin1(name), [](QObject* owner) {
        return std::unique_ptr<TPharmServerComponent>(std::make_unique<T>(owner));
    });
}

}  // namespace

QString NomObjectClassName(TNomObjectType type) {
    // Indexed by the enum's value, so the order here must follow the declaration order of
    // TNomObjectType: notMeasureName (4) gives "TMeasureName".
    static const char* const names[] = {"TArticle",  "TArticleGroup", "TSupplier",
                                        "TProducer", "TMeasureName",  "TSQLDataPack"};
    return QString::fromLatin1(names[type]);
}

void TCustomerInfoHolder::WriteCustomerInfo(TStreamWriter& writer) const {
    writer.WriteProperty("CustomerInfo");
    writer.WriteBinary(FCustomerInfo);
    // The declared length goes out separately from the buffer, so a reader can compare the two
    // with IsCustomerInfoValid.
    writer.WriteProperty("PrivateProperties");
    writer.WriteInteger(FCustomerInfoSize);
}

bool TCustomerInfoHolder::ReadCustomerInfo(const QByteArray& name, TValueTag tag,
                                           TStreamReader& reader) {
    if (name == "CustomerInfo") {
        // Reading the buffer leaves FCustomerInfoSize alone. The length comes only from its own
        // property, which keeps the two independent for the validity check.
        FCustomerInfo = reader.ReadBinary(tag);
        return true;
    }
    if (name == "PrivateProperties") {
        FCustomerInfoSize = reader.ReadVariantInt64(tag);
        return true;
    }
    // Any other name goes on to the next reader in the caller's chain.
    return false;
}

void TPacketDataHolder::WriteData(TStreamWriter& writer) const {
    writer.WriteProperty("Data");
    writer.WriteBinary(FData);
}

bool TPacketDataHolder::ReadData(const QByteArray& name, TValueTag tag, TStreamReader& reader) {
    if (name != "Data") {
        return false;
    }
    // PacketSize is not set here, because it arrives as a published property. IsPacketDataValid
    // can then catch a buffer whose length differs from it.
    FData = reader.ReadBinary(tag);
    return true;
}

void TPharmServerLoginCommand::WriteExtraProperties(TStreamWriter& writer) const {
    TPharmServerCommand::WriteExtraProperties(writer);
    WriteCustomerInfo(writer);
}

bool TPharmServerLoginCommand::ReadExtraProperty(const QByteArray& name, TValueTag tag,
                                                 TStreamReader& reader) {
    // Short-circuits: once the holder has consumed the name, the command base never sees it.
    return ReadCustomerInfo(name, tag, reader) ||
           TPharmServerCommand::ReadExtraProperty(name, tag, reader);
}

void TPharmServerLoginResult::WriteExtraProperties(TStreamWriter& writer) const {
    TPharmServerCommandResult::WriteExtraProperties(writer);
    WriteCustomerInfo(writer);
}

bool TPharmServerLoginResult::ReadExtraProperty(const QByteArray& name, TValueTag tag,
                                                TStreamReader& reader) {
    return ReadCustomerInfo(name, tag, reader) ||
           TPharmServerCommandResult::ReadExtraProperty(name, tag, reader);
}

void TPharmServerLoginPacketCommand::WriteExtraProperties(TStreamWriter& writer) const {
    TPharmServerLoginCommand::WriteExtraProperties(writer);
    WriteData(writer);
}

bool TPharmServerLoginPacketCommand::ReadExtraProperty(const QByteArray& name, TValueTag tag,
                                                       TStreamReader& reader) {
    // Data is tried first, then the login chain, which in turn tries the customer info and then
    // the command base.
    return ReadData(name, tag, reader) ||
           TPharmServerLoginCommand::ReadExtraProperty(name, tag, reader);
}

void TPharmServerLoginPacketResult::WriteExtraProperties(TStreamWriter& writer) const {
    TPharmServerLoginResult::WriteExtraProperties(writer);
    WriteData(writer);
}

bool TPharmServerLoginPacketResult::ReadExtraProperty(const QByteArray& name, TValueTag tag,
                                                      TStreamReader& reader) {
    return ReadData(name, tag, reader) ||
           TPharmServerLoginResult::ReadExtraProperty(name, tag, reader);
}

// Each class is registered under a string equal to its C++ class name, which is the name that
// creation by class name looks up.
void RegisterProtocolClasses() {
    Register<TPharmServerCommand>("TPharmServerCommand");
    Register<TPharmServerCommandResult>("TPharmServerCommandResult");
    Register<TPharmServerLoginCommand>("TPharmServerLoginCommand");
    Register<TPharmServerLoginResult>("TPharmServerLoginResult");
    Register<TPharmServerLoginPacketCommand>("TPharmServerLoginPacketCommand");
    Register<TPharmServerLoginPacketResult>("TPharmServerLoginPacketResult");
    Register<TPharmServerNomActualizationCommand>("TPharmServerNomActualizationCommand");
    Register<TPharmServerNomActualizationResult>("TPharmServerNomActualizationResult");
    Register<TPharmServerPrepareReplicationCommand>("TPharmServerPrepareReplicationCommand");
    Register<TPharmServerPrepareReplicationResult>("TPharmServerPrepareReplicationResult");
    Register<TPharmServerLoginCommunicationPacketResult>(
        "TPharmServerLoginCommunicationPacketResult");
    Register<TPharmServerReplicationCommand>("TPharmServerReplicationCommand");
    Register<TPharmServerReplicationResult>("TPharmServerReplicationResult");
    Register<TPharmServerRefreshDataCommand>("TPharmServerRefreshDataCommand");
    Register<TPharmServerConfirmActionCommand>("TPharmServerConfirmActionCommand");
    Register<TPharmServerConfirmActionResult>("TPharmServerConfirmActionResult");
    Register<TPharmServerSendFileCommand>("TPharmServerSendFileCommand");
    Register<TPharmServerSendFileResult>("TPharmServerSendFileResult");
}

}  // namespace orvx::protocol
