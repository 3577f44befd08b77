/*
 * Connects to a Firebird database and keeps one read-committed write transaction open for as long
 * as the attachment lives; statements, array writes and commits all run in it. A read-only
 * snapshot transaction can be opened next to it, and queries that use it are closed when it ends.
 * Connect, Disconnect and EndSnapshot share FAttachment, FTransaction, FSnapshot and the live
 * FQueries. Teardown runs in a fixed order: the snapshot first, then the main transaction, then
 * the attachment. CallFailed marks a lost connection and, after the watchdog has fired, raises
 * again with the timeout named. Statement text goes out in cp1251.
 */
#include "db/FBDataModule.h"

#include <ibase.h>

#include <QElapsedTimer>
#include <cstring>

#include "db/FbApi.h"
#include "platform/CodePage.h"
#include "platform/TerminationSignals.h"

namespace orvx::db {

using namespace Firebird;

namespace {

// The connection parameters: user, password, WIN1251, dialect 3, a UTF-8 file name, the
// connect timeout (0: none); newDatabase adds the default character set of a database
// being created.
std::vector<unsigned char> ConnectionParameters(ThrowStatusWrapper* status,
                                                const TFbCredentials& credentials, bool newDatabase,
                                                int connectTimeout = 0, bool utf8 = false) {
    // The builder is disposed by the guard below even when an insert throws.
    IXpbBuilder* dpb =
        FbMaster()->getUtilInterface()->getXpbBuilder(status, IXpbBuilder::DPB, nullptr, 0);
    const auto dispose = qScopeGuard([dpb] { dpb->dispose(); });
    dpb->insertString(status, isc_dpb_user_name, credentials.UserName.toUtf8().constData());
    dpb->insertString(status, isc_dpb_password, credentials.Password.toUtf8().constData());
    dpb->insertString(status, isc_dpb_lc_ctype, utf8 ? "UTF8" : "WIN1251");
    if (newDatabase) {
        // Only for a database being created, where it sets the default character set of its text
        // columns.
        dpb->insertString(status, isc_dpb_set_db_charset, "WIN1251");
    }
    dpb->insertInt(status, isc_dpb_sql_dialect, SQL_DIALECT_V6);
    dpb->insertTag(status, isc_dpb_utf8_filename);  // the name below and the strings are UTF-8
    if (connectTimeout > 0) {
        // Also bounds the wait for the server's answer to the attachment.
        dpb->insertInt(status, isc_dpb_connect_timeout, connectTimeout);
    }
    // The bytes are copied into the returned vector before the guard disposes the builder that
    // owns them.
    const unsigned char* buffer = dpb->getBuffer(status);
    return std::vector<unsigned char>(buffer, buffer + dpb->getBufferLength(status));
}

ITransaction* StartTransaction(ThrowStatusWrapper* status, IAttachment* attachment) {
    // Read committed with record versions reads the latest committed version of a row; wait blocks
    // on a lock conflict instead of failing at once.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_wait};
    return attachment->startTransaction(status, sizeof tpb, tpb);
}

// A read-only snapshot: the database as it was when the transaction started.
ITransaction* StartSnapshot(ThrowStatusWrapper* status, IAttachment* attachment) {
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency,
                                        isc_tpb_wait};
    return attachment->startTransaction(status, sizeof tpb, tpb);
}

// The client library installs SIGTERM and SIGINT handlers of its own at an attachment, which
// would end every connection on the first signal: the program's own handling stays.
void KeepProgramSignalHandlers() {
    // Runs as a scope guard after attachDatabase or createDatabase, whether the call succeeds or
    // throws.
    platform::TTerminationSignals::Reinstall();
}

}  // namespace

TFBDM::TFBDM(const QString& databaseName, TFbTimeouts timeouts, TFbCredentials credentials,
             bool utf8)
    : FTimeouts(timeouts),
      FCredentials(std::move(credentials)),
      FWatchdog(std::chrono::seconds(timeouts.Operation)),
      FUtf8(utf8) {
    // Connect records its own failures in FLastConnError, so the caller checks Connected() rather
    // than catching.
    try {
        Connect(databaseName);
    } catch (...) {
        // Failures outside the guarded opening leave an unconnected module.
    }
}

TFBDM::~TFBDM() {
    // Queries are detached before Disconnect so that none of them touches a statement or
    // transaction that is being released.
    for (TFBQuery* query : FQueries) {
        query->Detach();
    }
    try {
        Disconnect();
    } catch (...) {
    }
}

void TFBDM::Connect(const QString& databaseName) {
    // A second Connect on a live module first ends the old attachment and its transactions.
    if (FAttachment) {
        Disconnect();
    }
    FDatabaseName = databaseName;
    // FLost stays set from a failed call until the next Connect clears it here.
    FLost = false;
    QElapsedTimer clock;
    clock.start();
    try {
        FbCall([&](ThrowStatusWrapper* status) {
            const std::vector<unsigned char> dpb =
                ConnectionParameters(status, FCredentials, false, FTimeouts.Connect, FUtf8);
            IProvider* provider = FbMaster()->getDispatcher();
            const auto release = qScopeGuard([provider] { provider->release(); });
            const auto keepSignals = qScopeGuard(KeepProgramSignalHandlers);
            FAttachment = provider->attachDatabase(status, databaseName.toUtf8().constData(),
                                                   static_cast<unsigned>(dpb.size()), dpb.data());
        });
        // The watchdog only watches an attachment that exists, so it is handed over after the
        // attach call returns.
        FWatchdog.Watch(FAttachment);
        Call([&](ThrowStatusWrapper* status) {
            FTransaction = StartTransaction(status, FAttachment);
        });
        FLastConnError.clear();
    } catch (const EDatabaseError& e) {
        FLastConnError = e.Message();
        // Example: with Connect = 15, an attach that fails after 15200 ms with no attachment gets
        // the timeout line put in front of the driver's message; one that fails after 2 s keeps
        // the driver's message alone.
        if (FAttachment == nullptr && clock.elapsed() >= qint64(FTimeouts.Connect) * 1000) {
            // The client library names a server that never answered "connection rejected".
            FLastConnError = QStringLiteral("Сървърът на базата данни не отговори за %1 s\n")
                                 .arg(FTimeouts.Connect) +
                             FLastConnError;
        }
        // Clears half-opened state, for example an attachment whose transaction could not be
        // started.
        Disconnect();
    }
}

void TFBDM::Disconnect() {
    // The snapshot and its queries go first, while the attachment they need still exists.
    EndSnapshot();
    if (FTransaction) {
        try {
            Call([&](ThrowStatusWrapper* status) { FTransaction->commit(status); });
            FTransaction = nullptr;  // a committed transaction is released by the library
        } catch (const EDatabaseError&) {
            try {
                Call([&](ThrowStatusWrapper* status) { FTransaction->rollback(status); });
                FTransaction = nullptr;
            } catch (const EDatabaseError&) {
                FTransaction->release();
                FTransaction = nullptr;
            }
        }
    }
    if (FAttachment) {
        try {
            Call([&](ThrowStatusWrapper* status) { FAttachment->detach(status); });
        } catch (const EDatabaseError&) {
            // A failed detach still frees the client-side object, and the pointer is cleared in
            // either case.
            FAttachment->release();
        }
        FAttachment = nullptr;
    }
    // Stops the watchdog from watching an attachment that has been closed.
    FWatchdog.Watch(nullptr);
}

void TFBDM::CallFailed(const EDatabaseError& error) {
    // Losing the connection is sticky: a later successful call does not clear FLost.
    const bool lost = dynamic_cast<const EConnectionLost*>(&error) != nullptr;
    FLost = FLost || lost;
    if (FWatchdog.Fired()) {
        const QString message =
            QStringLiteral(
                "Базата данни на аптеката не отговори за %1 s; операцията е прекъсната.\n")
                .arg(FWatchdog.Timeout().count()) +
            error.Message();
        // The new message keeps the lost-connection type, so a handler that catches
        // EConnectionLost still sees it.
        if (lost) {
            throw EConnectionLost(message);
        }
        throw EDatabaseError(message);
    }
}

void TFBDM::BeginSnapshot() {
    RequireConnection();
    // Only one snapshot may be open at a time.
    if (FSnapshot) {
        throw EAssertionFailed(QStringLiteral("A snapshot of the pharmacy database is open"));
    }
    Call([&](ThrowStatusWrapper* status) { FSnapshot = StartSnapshot(status, FAttachment); });
}

void TFBDM::EndSnapshot() {
    if (!FSnapshot) {
        return;
    }
    for (TFBQuery* query : FQueries) {
        // Only queries that read through the snapshot are closed; queries on the main transaction
        // stay open.
        if (query->FTransaction == FSnapshot) {
            query->Close();
        }
    }
    // FSnapshot is cleared before the commit, so a failing commit or a second call never touches
    // this handle again.
    ITransaction* snapshot = std::exchange(FSnapshot, nullptr);
    try {
        // Read only: the commit only ends it.
        Call([&](ThrowStatusWrapper* status) { snapshot->commit(status); });
    } catch (const EDatabaseError&) {
        snapshot->release();
    }
}

void TFBDM::RequireConnection() const {
    if (!Connected()) {
        throw EDatabaseError(FLastConnError.isEmpty() ? QStringLiteral("Няма връзка с базата данни")
                                                      : FLastConnError);
    }
}

std::unique_ptr<TFBDM> TFBDM::OpenUtf8Twin() const {
    // The same database, timeouts and credentials, but with UTF8 as the connection's character
    // set.
    auto twin = std::make_unique<TFBDM>(FDatabaseName, FTimeouts, FCredentials, true);
    // The constructor does not raise, so a failed connection is turned into an exception here.
    if (!twin->Connected()) {
        throw EDatabaseError(twin->LastConnError());
    }
    return twin;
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

bool TFBDM::Accepts(const QString& sql) {
    RequireConnection();
    const QByteArray text = platform::ToCp1251(sql);
    // The statement is only prepared, never executed, and is released at once.
    return Call([&](ThrowStatusWrapper* status) {
        try {
            IStatement* statement = FAttachment->prepare(status, CurrentTransaction(), 0,
                                                         text.constData(), SQL_DIALECT_V6, 0);
            statement->release();
            return true;
        } catch (const FbException& e) {
            // The client's own exception type is no entry; only a lost connection goes on.
            if (FbConnectionLost(e.getStatus())) {
                throw;
            }
            return false;
        }
    });
}

void TFBDM::ExecSQL(const QString& sql) {
    RequireConnection();
    const QByteArray text = platform::ToCp1251(sql);
    Call([&](ThrowStatusWrapper* status) {
        // Runs in the main transaction, not in a snapshot, with no parameters and no output.
        FAttachment->execute(status, FTransaction, 0, text.constData(), SQL_DIALECT_V6, nullptr,
                             nullptr, nullptr, nullptr);
    });
}

void TFBDM::WriteIntegerArray(const QString& table, const QString& column, const QString& condition,
                              const std::vector<qint32>& values) {
    RequireConnection();
    // Table and column names are written into the slice description as Latin-1 bytes, each after a
    // one-byte length.
    const QByteArray relation = table.toLatin1();
    const QByteArray field = column.toLatin1();
    // The slice description: one dimension of INTEGER (blr_long, scale 0), 1 to n.
    std::vector<unsigned char> sdl{isc_sdl_version1,
                                   isc_sdl_struct,
                                   1,
                                   blr_long,
                                   0,
                                   isc_sdl_relation,
                                   static_cast<unsigned char>(relation.size())};
    sdl.insert(sdl.end(), relation.begin(), relation.end());
    sdl.push_back(isc_sdl_field);
    sdl.push_back(static_cast<unsigned char>(field.size()));
    sdl.insert(sdl.end(), field.begin(), field.end());
    const std::initializer_list<int> slice{isc_sdl_do1,
                                           0,
                                           isc_sdl_tiny_integer,
                                           int(values.size()),
                                           isc_sdl_element,
                                           1,
                                           isc_sdl_scalar,
                                           0,
                                           1,
                                           isc_sdl_variable,
                                           0,
                                           isc_sdl_eoc};
    for (const int code : slice) {
        sdl.push_back(static_cast<unsigned char>(code));
    }
    const QByteArray update =
        QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3").arg(table, column, condition).toLatin1();
    Call([&](ThrowStatusWrapper* status) {
        ISC_QUAD id{0, 0};
        // putSlice takes a writable buffer, so the values are copied first.
        std::vector<qint32> elements = values;
        // The byte count is four per 32-bit element: three values give 12 bytes. The call fills id
        // with the new array's identifier.
        FAttachment->putSlice(status, FTransaction, &id, static_cast<unsigned>(sdl.size()),
                              sdl.data(), 0, nullptr, static_cast<int>(elements.size() * 4),
                              reinterpret_cast<unsigned char*>(elements.data()));
        IStatement* statement =
            FAttachment->prepare(status, FTransaction, 0, update.constData(), SQL_DIALECT_V6,
                                 IStatement::PREPARE_PREFETCH_METADATA);
        const auto release = qScopeGuard([statement] { statement->release(); });
        IMessageMetadata* input = statement->getInputMetadata(status);
        const auto releaseInput = qScopeGuard([input] { input->release(); });
        // The parameter message starts zeroed, and the array id is placed at the offset of the
        // statement's only parameter.
        std::vector<unsigned char> message(input->getMessageLength(status), 0);
        std::memcpy(message.data() + input->getOffset(status, 0), &id, sizeof id);
        statement->execute(status, FTransaction, input, message.data(), nullptr, nullptr);
    });
}

void TFBDM::CommitRetaining() {
    RequireConnection();
    // Commits the work done so far but keeps the transaction open, so FTransaction stays valid for
    // the statements that follow.
    Call([&](ThrowStatusWrapper* status) { FTransaction->commitRetaining(status); });
}

void TFBDM::CreateDatabase(const QString& databaseName, const TFbCredentials& credentials) {
    // Uses no open module and no connect timeout; the connection character set is WIN1251, and the
    // new database also gets WIN1251 as its default set.
    FbCall([&](ThrowStatusWrapper* status) {
        const std::vector<unsigned char> dpb = ConnectionParameters(status, credentials, true);
        IProvider* provider = FbMaster()->getDispatcher();
        const auto release = qScopeGuard([provider] { provider->release(); });
        const auto keepSignals = qScopeGuard(KeepProgramSignalHandlers);
        IAttachment* attachment =
            provider->createDatabase(status, databaseName.toUtf8().constData(),
                                     static_cast<unsigned>(dpb.size()), dpb.data());
        // The attachment that creation opens is only used to create the file and is detached at
        // once.
        attachment->detach(status);
    });
}

TFbClientShutdown::~TFbClientShutdown() {
    constexpr int kApplicationStopped = -3;  // fb_shutrsn_app_stopped
    // Shutting down is best effort, so any failure is swallowed.
    try {
        FbCall([](ThrowStatusWrapper* status) {
            IProvider* provider = FbMaster()->getDispatcher();
            const auto release = qScopeGuard([provider] { provider->release(); });
            provider->shutdown(status, 0, kApplicationStopped);
        });
    } catch (...) {
        // The process ends anyway.
    }
}

}  // namespace orvx::db
