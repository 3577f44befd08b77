#include "db/FBDataModule.h"

#include "db/FbApi.h"
#include "platform/CodePage.h"

namespace orvx::db {

using namespace Firebird;

namespace {

const char kUser[] = "sysdba";
const char kPassword[] = "quietfern";

// The connection parameters: user, password, WIN1251, dialect 3, a UTF-8 file name;
// newDatabase adds the default character set of a database being created.
std::vector<unsigned char> ConnectionParameters(ThrowStatusWrapper* status, bool newDatabase) {
    IXpbBuilder* dpb =
        FbMaster()->getUtilInterface()->getXpbBuilder(status, IXpbBuilder::DPB, nullptr, 0);
    const TScopeExit dispose([dpb] { dpb->dispose(); });
    dpb->insertString(status, isc_dpb_user_name, kUser);
    dpb->insertString(status, isc_dpb_password, kPassword);
    dpb->insertString(status, isc_dpb_lc_ctype, "WIN1251");
    if (newDatabase) {
        dpb->insertString(status, isc_dpb_set_db_charset, "WIN1251");
    }
    dpb->insertInt(status, isc_dpb_sql_dialect, SQL_DIALECT_V6);
    dpb->insertTag(status, isc_dpb_utf8_filename);  // the name below is UTF-8
    const unsigned char* buffer = dpb->getBuffer(status);
    return std::vector<unsigned char>(buffer, buffer + dpb->getBufferLength(status));
}

ITransaction* StartTransaction(ThrowStatusWrapper* status, IAttachment* attachment) {
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_wait};
    return attachment->startTransaction(status, sizeof tpb, tpb);
}

}  // namespace

TFBDM::TFBDM(const QString& databaseName) {
    try {
        Connect(databaseName);
    } catch (...) {
        // Failures outside the guarded opening leave an unconnected module.
    }
}

TFBDM::~TFBDM() {
    for (TFBQuery* query : FQueries) {
        query->Detach();
    }
    try {
        Disconnect();
    } catch (...) {
    }
}

void TFBDM::Connect(const QString& databaseName) {
    if (FAttachment) {
        Disconnect();
    }
    FDatabaseName = databaseName;
    try {
        FbCall([&](ThrowStatusWrapper* status) {
            const std::vector<unsigned char> dpb = ConnectionParameters(status, false);
            IProvider* provider = FbMaster()->getDispatcher();
            const TScopeExit release([provider] { provider->release(); });
            FAttachment = provider->attachDatabase(status, databaseName.toUtf8().constData(),
                                                   static_cast<unsigned>(dpb.size()), dpb.data());
            FTransaction = StartTransaction(status, FAttachment);
        });
        FLastConnError.clear();
    } catch (const EDatabaseError& e) {
        FLastConnError = e.Message();
        Disconnect();
    }
}

void TFBDM::Disconnect() {
    if (FTransaction) {
        try {
            FbCall([&](ThrowStatusWrapper* status) { FTransaction->commit(status); });
            FTransaction = nullptr;  // a committed transaction is released by the library
        } catch (const EDatabaseError&) {
            try {
                FbCall([&](ThrowStatusWrapper* status) { FTransaction->rollback(status); });
                FTransaction = nullptr;
            } catch (const EDatabaseError&) {
                FTransaction->release();
                FTransaction = nullptr;
            }
        }
    }
    if (FAttachment) {
        try {
            FbCall([&](ThrowStatusWrapper* status) { FAttachment->detach(status); });
        } catch (const EDatabaseError&) {
            FAttachment->release();
        }
        FAttachment = nullptr;
    }
}

void TFBDM::RequireConnection() const {
    if (!Connected()) {
        throw EDatabaseError(FLastConnError.isEmpty() ? QStringLiteral("Няма връзка с базата данни")
                                                      : FLastConnError);
    }
}

std::unique_ptr<TFBQuery> TFBDM::CreateQuery(const QString& sql) {
    return std::make_unique<TFBQuery>(*this, sql);
}

std::unique_ptr<TFBQuery> TFBDM::OpenQuery(const QString& sql) {
    auto query = CreateQuery(sql);
    query->Open();
    return query;
}

qint64 TFBDM::GetRecordCount(const QString& tableName) {
    const auto query =
        OpenQuery(QStringLiteral("SELECT COUNT(*) TOTAL_COUNT FROM %1;").arg(tableName));
    // COUNT(*) is BIGINT in dialect 3; the value is read as a 32-bit integer and widened
    // with its sign.
    return static_cast<qint64>(
        static_cast<qint32>(query->FieldByName(QStringLiteral("TOTAL_COUNT")).toLongLong()));
}

void TFBDM::ExecSQL(const QString& sql) {
    RequireConnection();
    const QByteArray text = platform::ToCp1251(sql);
    FbCall([&](ThrowStatusWrapper* status) {
        FAttachment->execute(status, FTransaction, 0, text.constData(), SQL_DIALECT_V6, nullptr,
                             nullptr, nullptr, nullptr);
    });
}

void TFBDM::CommitRetaining() {
    RequireConnection();
    FbCall([&](ThrowStatusWrapper* status) { FTransaction->commitRetaining(status); });
}

void TFBDM::CreateDatabase(const QString& databaseName) {
    FbCall([&](ThrowStatusWrapper* status) {
        const std::vector<unsigned char> dpb = ConnectionParameters(status, true);
        IProvider* provider = FbMaster()->getDispatcher();
        const TScopeExit release([provider] { provider->release(); });
        IAttachment* attachment =
            provider->createDatabase(status, databaseName.toUtf8().constData(),
                                     static_cast<unsigned>(dpb.size()), dpb.data());
        attachment->detach(status);
    });
}

}  // namespace orvx::db
