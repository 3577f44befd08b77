#include "protocol/PharmServerProtocol.h"

namespace orvx::protocol {
namespace {

template <typename T>
void Register(const char* name) {
    RegisterComponentClass(QString::fromLatin1(name), [](QObject* owner) {
        return std::unique_ptr<TPharmServerComponent>(std::make_unique<T>(owner));
    });
}

bool ReadData(const QByteArray& name, TValueTag tag, TStreamReader& reader, QByteArray& data) {
    if (name != "Data") {
        return false;
    }
    data = reader.ReadBinary(tag);
    return true;
}

}  // namespace

QString NomObjectClassName(TNomObjectType type) {
    static const char* const names[] = {"TArticle",  "TArticleGroup", "TSupplier",
                                        "TProducer", "TMeasureName",  "TSQLDataPack"};
    return QString::fromLatin1(names[type]);
}

void TCustomerInfoBuffer::Write(TStreamWriter& writer) const {
    writer.WriteProperty("CustomerInfo");
    writer.WriteBinary(CustomerInfo);
    writer.WriteProperty("PrivateProperties");
    writer.WriteInteger(CustomerInfoSize);
}

bool TCustomerInfoBuffer::Read(const QByteArray& name, TValueTag tag, TStreamReader& reader) {
    if (name == "CustomerInfo") {
        CustomerInfo = reader.ReadBinary(tag);
        return true;
    }
    if (name == "PrivateProperties") {
        CustomerInfoSize = tag == TValueTag::Null ? 0 : reader.ReadInteger(tag);
        return true;
    }
    return false;
}

void TPharmServerLoginCommand::WriteExtraProperties(TStreamWriter& writer) const {
    TPharmServerCommand::WriteExtraProperties(writer);
    FCustomer.Write(writer);
}

bool TPharmServerLoginCommand::ReadExtraProperty(const QByteArray& name, TValueTag tag,
                                                 TStreamReader& reader) {
    return FCustomer.Read(name, tag, reader) ||
           TPharmServerCommand::ReadExtraProperty(name, tag, reader);
}

void TPharmServerLoginPacketCommand::WriteExtraProperties(TStreamWriter& writer) const {
    TPharmServerLoginCommand::WriteExtraProperties(writer);
    writer.WriteProperty("Data");
    writer.WriteBinary(FData);
}

bool TPharmServerLoginPacketCommand::ReadExtraProperty(const QByteArray& name, TValueTag tag,
                                                       TStreamReader& reader) {
    return ReadData(name, tag, reader, FData) ||
           TPharmServerLoginCommand::ReadExtraProperty(name, tag, reader);
}

void TPharmServerLoginResult::WriteExtraProperties(TStreamWriter& writer) const {
    TPharmServerCommandResult::WriteExtraProperties(writer);
    FCustomer.Write(writer);
}

bool TPharmServerLoginResult::ReadExtraProperty(const QByteArray& name, TValueTag tag,
                                                TStreamReader& reader) {
    return FCustomer.Read(name, tag, reader) ||
           TPharmServerCommandResult::ReadExtraProperty(name, tag, reader);
}

void TPharmServerLoginPacketResult::WriteExtraProperties(TStreamWriter& writer) const {
    TPharmServerLoginResult::WriteExtraProperties(writer);
    writer.WriteProperty("Data");
    writer.WriteBinary(FData);
}

bool TPharmServerLoginPacketResult::ReadExtraProperty(const QByteArray& name, TValueTag tag,
                                                      TStreamReader& reader) {
    return ReadData(name, tag, reader, FData) ||
           TPharmServerLoginResult::ReadExtraProperty(name, tag, reader);
}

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
