/*
 * Declares the protocol's enums, two mix-in holders for the login extras, and the command and
 * result classes built on TPharmServerComponent. Scalar and text fields are published with
 * Q_PROPERTY so the component stream can carry them by name. The byte buffers are not properties
 * and go through the WriteExtraProperties and ReadExtraProperty overrides instead. Commands and
 * results form two parallel trees: login adds customer info, packet adds a data buffer whose
 * length PacketSize is itself a property, and the leaf classes add their own fields.
 * TProtocolClassesModule ties the registration of all these classes to its own lifetime.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "protocol/ComponentStream.h"

// The command and result classes of the pharmacy server protocol: streamable components
// that the program registers by class name at start-up but never sends.
namespace orvx::protocol {
// Makes the namespace known to Qt's meta-object system, which Q_ENUM_NS needs so that the
// enum-typed properties below can be read and written by name.
Q_NAMESPACE

enum TNomObjectType : quint8 {
    // Values start at 0 and run in this order. NomObjectClassName uses them as an array index, so
    // a new value needs a matching name there.
    notArticle,
    notArticleGroup,
    notSupplier,
    notProducer,
    notMeasureName,
    notSQLDataPack
};
Q_ENUM_NS(TNomObjectType)

enum TNomObjectActualizationType : quint8 { noatInsert, noatUpdate, noatDelete };
Q_ENUM_NS(TNomObjectActualizationType)

enum TCentralSyncAction : quint8 {
    // csaUnknown is the default of both CentralSyncAction fields.
    csaUnknown,
    csaNomRequestResponse,
    csaNoData,
    csaLock,
    csaCheck,
    csaUnlock,
    csaDataReceiving
};
Q_ENUM_NS(TCentralSyncAction)

enum TNomCheckReason : quint8 { ncrNone, ncrInsert, ncrUpdate, ncrDelete };
Q_ENUM_NS(TNomCheckReason)

// The nomenclature class that each TNomObjectType stands for ("TArticle", …).
QString NomObjectClassName(TNomObjectType type);

// The customer information of the login classes: a buffer and its declared length, which
// travel as the extra properties "CustomerInfo" and "PrivateProperties".
class TCustomerInfoHolder {
public:
    // Virtual so that the validity check can be overridden and a holder can be deleted through its
    // own pointer type.
    virtual ~TCustomerInfoHolder() = default;
    // True when the buffer is not empty and its length equals the declared one.
    virtual bool IsCustomerInfoValid() const {
        // Example: a 10-byte buffer with a declared length of 10 passes. The same buffer fails
        // after SetCustomerInfoSize(12), and an empty buffer fails even with a declared length of
        // 0.
        return !FCustomerInfo.isEmpty() && FCustomerInfo.size() == FCustomerInfoSize;
    }
    const QByteArray& CustomerInfo() const { return FCustomerInfo; }
    qint64 CustomerInfoSize() const { return FCustomerInfoSize; }
    // Loads the buffer and records its length.
    void SetCustomerInfo(const QByteArray& bytes) {
        FCustomerInfo = bytes;
        // Keeps the pair consistent, unlike SetCustomerInfoSize, which changes only the declared
        // length.
        FCustomerInfoSize = bytes.size();
    }
    void SetCustomerInfoSize(qint64 size) { FCustomerInfoSize = size; }

protected:
    void WriteCustomerInfo(TStreamWriter& writer) const;
    bool ReadCustomerInfo(const QByteArray& name, TValueTag tag, TStreamReader& reader);

private:
    QByteArray FCustomerInfo;
    // Starts at 0, so a fresh holder fails the validity check through its empty buffer.
    qint64 FCustomerInfoSize = 0;
};

// The packet of the packet classes: the buffer "Data" and its declared length PacketSize
// (a published property of the class).
class TPacketDataHolder {
public:
    virtual ~TPacketDataHolder() = default;
    // Public because the packet classes publish it with Q_PROPERTY MEMBER. The holder is not a
    // QObject and so cannot declare the property itself.
    qint64 PacketSize = 0;

    // True when PacketSize is above 0 and equals the buffer's length.
    virtual bool IsPacketDataValid() const { return PacketSize > 0 && FData.size() == PacketSize; }
    const QByteArray& Data() const { return FData; }
    // Loads the buffer and records its length in PacketSize.
    void SetData(const QByteArray& bytes) {
        FData = bytes;
        // Only this setter derives PacketSize from the buffer; reading a stream sets the two
        // separately.
        PacketSize = bytes.size();
    }

protected:
    void WriteData(TStreamWriter& writer) const;
    bool ReadData(const QByteArray& name, TValueTag tag, TStreamReader& reader);

private:
    QByteArray FData;
};

// Adds nothing to TPharmServerComponent but a class name of its own, under which it is registered.
class TPharmServerCommand : public TPharmServerComponent {
    Q_OBJECT
public:
    using TPharmServerComponent::TPharmServerComponent;
};

// The QObject-derived base comes first, as moc requires. The holder contributes the customer info
// through the overrides below.
class TPharmServerLoginCommand : public TPharmServerCommand, public TCustomerInfoHolder {
    Q_OBJECT
public:
    using TPharmServerCommand::TPharmServerCommand;

    void WriteExtraProperties(TStreamWriter& writer) const override;
    bool ReadExtraProperty(const QByteArray& name, TValueTag tag, TStreamReader& reader) override;
};

// Carries both the customer info and the data buffer. PacketSize is published here because the
// holder cannot publish it.
class TPharmServerLoginPacketCommand : public TPharmServerLoginCommand, public TPacketDataHolder {
    Q_OBJECT
    Q_PROPERTY(qint64 PacketSize MEMBER PacketSize)
public:
    using TPharmServerLoginCommand::TPharmServerLoginCommand;

    void WriteExtraProperties(TStreamWriter& writer) const override;
    bool ReadExtraProperty(const QByteArray& name, TValueTag tag, TStreamReader& reader) override;
};

// Defaults are the first value of each enum: notArticle and noatInsert.
class TPharmServerNomActualizationCommand : public TPharmServerLoginPacketCommand {
    Q_OBJECT
    Q_PROPERTY(orvx::protocol::TNomObjectType NomObjectType MEMBER NomObjectType)
    Q_PROPERTY(orvx::protocol::TNomObjectActualizationType NomObjectActualizationType MEMBER
                   NomObjectActualizationType)
    Q_PROPERTY(QString Remark MEMBER Remark)
public:
    using TPharmServerLoginPacketCommand::TPharmServerLoginPacketCommand;
    TNomObjectType NomObjectType = notArticle;
    TNomObjectActualizationType NomObjectActualizationType = noatInsert;
    QString Remark;
};

class TPharmServerPrepareReplicationCommand : public TPharmServerLoginPacketCommand {
    Q_OBJECT
    Q_PROPERTY(QString ArchiveFileName MEMBER ArchiveFileName)
public:
    using TPharmServerLoginPacketCommand::TPharmServerLoginPacketCommand;
    QString ArchiveFileName;
};

// The Q_CLASSINFO entry can be read through the class's meta-object under the key
// "TDateTime:ArchiveGenDate" with the value "days".
class TPharmServerReplicationCommand : public TPharmServerLoginPacketCommand {
    Q_OBJECT
    Q_CLASSINFO("TDateTime:ArchiveGenDate", "days")
    Q_PROPERTY(QString ArchiveFileName MEMBER ArchiveFileName)
    Q_PROPERTY(double ArchiveGenDate MEMBER ArchiveGenDate)
    Q_PROPERTY(qint64 PacketStartPosition MEMBER PacketStartPosition)
    Q_PROPERTY(qint64 PacketEndPosition MEMBER PacketEndPosition)
    Q_PROPERTY(qint64 WholePacketSize MEMBER WholePacketSize)
public:
    using TPharmServerLoginPacketCommand::TPharmServerLoginPacketCommand;
    QString ArchiveFileName;
    double ArchiveGenDate = 0;  // date-time as days
    // The three positions and sizes are 64-bit and start at 0.
    qint64 PacketStartPosition = 0;
    qint64 PacketEndPosition = 0;
    qint64 WholePacketSize = 0;
};

class TPharmServerSendFileCommand : public TPharmServerLoginPacketCommand {
    Q_OBJECT
    Q_PROPERTY(QString PacketFileName MEMBER PacketFileName)
    Q_PROPERTY(int StartPosition MEMBER StartPosition)
    Q_PROPERTY(int FileSize MEMBER FileSize)
public:
    using TPharmServerLoginPacketCommand::TPharmServerLoginPacketCommand;
    QString PacketFileName;
    // StartPosition starts at -1, unlike every other position field in this header, which start at
    // 0.
    int StartPosition = -1;
    int FileSize = 0;
};

// Carries only the customer info of the login command, with no packet buffer.
class TPharmServerRefreshDataCommand : public TPharmServerLoginCommand {
    Q_OBJECT
public:
    using TPharmServerLoginCommand::TPharmServerLoginCommand;
};

class TPharmServerConfirmActionCommand : public TPharmServerLoginCommand {
    Q_OBJECT
    Q_PROPERTY(int ActionRequestID MEMBER ActionRequestID)
    Q_PROPERTY(orvx::protocol::TNomCheckReason NomCheckReason MEMBER NomCheckReason)
    Q_PROPERTY(bool CheckResult MEMBER CheckResult)
    Q_PROPERTY(orvx::protocol::TCentralSyncAction CentralSyncAction MEMBER CentralSyncAction)
    Q_PROPERTY(QString ResponseText MEMBER ResponseText)
public:
    using TPharmServerLoginCommand::TPharmServerLoginCommand;
    int ActionRequestID = 0;
    TNomCheckReason NomCheckReason = ncrNone;
    // CheckResult starts true, while the enum fields start at their first values, ncrNone and
    // csaUnknown.
    bool CheckResult = true;
    TCentralSyncAction CentralSyncAction = csaUnknown;
    QString ResponseText;
};

// Root of the result tree: every result carries ErrorMessage and NextDataResponseCheckInterval as
// published properties.
class TPharmServerCommandResult : public TPharmServerComponent {
    Q_OBJECT
    Q_PROPERTY(QString ErrorMessage MEMBER ErrorMessage)
    Q_PROPERTY(int NextDataResponseCheckInterval MEMBER NextDataResponseCheckInterval)
public:
    using TPharmServerComponent::TPharmServerComponent;
    QString ErrorMessage;
    int NextDataResponseCheckInterval = 0;
};

// Mirror of TPharmServerLoginCommand on the result side, with the QObject-derived base listed
// first.
class TPharmServerLoginResult : public TPharmServerCommandResult, public TCustomerInfoHolder {
    Q_OBJECT
public:
    using TPharmServerCommandResult::TPharmServerCommandResult;

    void WriteExtraProperties(TStreamWriter& writer) const override;
    bool ReadExtraProperty(const QByteArray& name, TValueTag tag, TStreamReader& reader) override;
};

class TPharmServerLoginPacketResult : public TPharmServerLoginResult, public TPacketDataHolder {
    Q_OBJECT
    Q_PROPERTY(qint64 PacketSize MEMBER PacketSize)
public:
    using TPharmServerLoginResult::TPharmServerLoginResult;

    void WriteExtraProperties(TStreamWriter& writer) const override;
    bool ReadExtraProperty(const QByteArray& name, TValueTag tag, TStreamReader& reader) override;
};

// Adds TransferSuccessful to the packet result. The nomenclature, prepare-replication and
// replication results derive from it.
class TPharmServerLoginCommunicationPacketResult : public TPharmServerLoginPacketResult {
    Q_OBJECT
    Q_PROPERTY(bool TransferSuccessful MEMBER TransferSuccessful)
public:
    using TPharmServerLoginPacketResult::TPharmServerLoginPacketResult;
    bool TransferSuccessful = false;
};

class TPharmServerNomActualizationResult : public TPharmServerLoginCommunicationPacketResult {
    Q_OBJECT
    Q_PROPERTY(bool RequestProceeded MEMBER RequestProceeded)
    Q_PROPERTY(QString RequestProcessError MEMBER RequestProcessError)
    Q_PROPERTY(qint64 ActionRequestID MEMBER ActionRequestID)
    Q_PROPERTY(orvx::protocol::TNomObjectType NomObjectType MEMBER NomObjectType)
    Q_PROPERTY(int NomKey MEMBER NomKey)
    Q_PROPERTY(orvx::protocol::TCentralSyncAction CentralSyncAction MEMBER CentralSyncAction)
    Q_PROPERTY(orvx::protocol::TNomCheckReason NomCheckReason MEMBER NomCheckReason)
public:
    using TPharmServerLoginCommunicationPacketResult::TPharmServerLoginCommunicationPacketResult;
    bool RequestProceeded = false;
    QString RequestProcessError;
    qint64 ActionRequestID = 0;
    TNomObjectType NomObjectType = notArticle;
    // NomKey starts at -1, while the other numeric fields of this class start at 0.
    int NomKey = -1;
    TCentralSyncAction CentralSyncAction = csaUnknown;
    TNomCheckReason NomCheckReason = ncrNone;
};

class TPharmServerPrepareReplicationResult : public TPharmServerLoginCommunicationPacketResult {
    Q_OBJECT
    Q_PROPERTY(QString ArchiveFileName MEMBER ArchiveFileName)
    Q_PROPERTY(qint64 ReceivedDataSize MEMBER ReceivedDataSize)
public:
    using TPharmServerLoginCommunicationPacketResult::TPharmServerLoginCommunicationPacketResult;
    QString ArchiveFileName;
    qint64 ReceivedDataSize = 0;
};

class TPharmServerReplicationResult : public TPharmServerLoginCommunicationPacketResult {
    Q_OBJECT
    Q_PROPERTY(QString ArchiveFileName MEMBER ArchiveFileName)
    Q_PROPERTY(qint64 WholeFileCurrentStreamPosition MEMBER WholeFileCurrentStreamPosition)
    Q_PROPERTY(qint64 StartPosition MEMBER StartPosition)
    Q_PROPERTY(qint64 EndPosition MEMBER EndPosition)
public:
    using TPharmServerLoginCommunicationPacketResult::TPharmServerLoginCommunicationPacketResult;
    QString ArchiveFileName;
    qint64 WholeFileCurrentStreamPosition = 0;
    qint64 StartPosition = 0;
    qint64 EndPosition = 0;
};

// Adds nothing to the login result but its class name.
class TPharmServerConfirmActionResult : public TPharmServerLoginResult {
    Q_OBJECT
public:
    using TPharmServerLoginResult::TPharmServerLoginResult;
};

// Derives from the login result directly, so it carries customer info but no Data buffer, unlike
// the send-file command.
class TPharmServerSendFileResult : public TPharmServerLoginResult {
    Q_OBJECT
    Q_PROPERTY(QString PacketFileName MEMBER PacketFileName)
    Q_PROPERTY(qint64 StartPosition MEMBER StartPosition)
    Q_PROPERTY(bool IsTransfered MEMBER IsTransfered)
public:
    using TPharmServerLoginResult::TPharmServerLoginResult;
    QString PacketFileName;
    qint64 StartPosition = 0;
    bool IsTransfered = false;
};

// Registers the 18 classes for creation by class name, in the protocol's order.
void RegisterProtocolClasses();
// The protocol's classes, registered for the module's lifetime.
class TProtocolClassesModule {
public:
    // Registration happens on construction and UnregisterComponentClasses runs on destruction,
    // tying the registrations to this object's lifetime.
    TProtocolClassesModule() { RegisterProtocolClasses(); }
    ~TProtocolClassesModule() { UnregisterComponentClasses(); }
    // Copying is deleted so that a single object registers once and unregisters once.
    TProtocolClassesModule(const TProtocolClassesModule&) = delete;
    TProtocolClassesModule& operator=(const TProtocolClassesModule&) = delete;
};

}  // namespace orvx::protocol
