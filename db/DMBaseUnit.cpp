#include "db/DMBaseUnit.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"

namespace orvx::db {
namespace {

// A connection-string value as it is, or brace-quoted when it would break the string.
QString ConnValue(const QString& value) {
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{')) &&
        !value.contains(QLatin1Char('}'))) {
        return value;
    }
    QString quoted = value;
    quoted.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + quoted + QLatin1Char('}');
}

}  // namespace

QString CentralConnectionString(const TCentralSettings& settings) {
    return QStringLiteral(
               "DRIVER={MySQL ODBC 3.51 Driver};PORT=3306;OPTION=3;SERVER=%1;UID=%2;Password=%3;"
               "DATABASE=%4;CHARSET=cp1251")
        .arg(ConnValue(settings.ServerName), ConnValue(settings.UserName),
             ConnValue(settings.Password), ConnValue(settings.DataBaseName));
}

TDMBase::TDMBase(const TCentralSettings* settings) {
    if (!settings) {
        throw EAssertionFailed(QStringLiteral("Options not assigned!"));
    }
    FDataBaseName = settings->DataBaseName;
    try {
        Open(*settings);
    } catch (const std::exception& e) {
        FLastConnError = ExceptionMessage(e);
    }
}

TDMBase::~TDMBase() {
    for (TCentralQuery* query : FQueries) {
        query->Detach();
    }
    FExecStmt.Reset();
    if (FConnected) {
        SQLDisconnect(FDbc.Get());
    }
}

void TDMBase::Open(const TCentralSettings& settings) {
    FEnv = AllocOdbcHandle(SQL_HANDLE_ENV, TOdbcHandle());
    CheckOdbc(SQLSetEnvAttr(FEnv.Get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              FEnv, "SQLSetEnvAttr");
    FDbc = AllocOdbcHandle(SQL_HANDLE_DBC, FEnv);
    SQLSetConnectAttr(FDbc.Get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
    QByteArray connection = platform::ToCp1251(CentralConnectionString(settings));
    CheckOdbc(SQLDriverConnect(FDbc.Get(), nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                               static_cast<SQLSMALLINT>(connection.size()), nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              FDbc, "SQLDriverConnect");
    FConnected = true;
    FExecStmt = AllocOdbcHandle(SQL_HANDLE_STMT, FDbc);
    // The driver refuses SET NAMES; the CHARSET of the connection string already sets all
    // three character set variables, so only SET CHARACTER SET may fail the connection.
    try {
        ExecSQL(QStringLiteral("SET NAMES CP1251;"));
    } catch (const EDatabaseError&) {
    }
    ExecSQL(QStringLiteral("SET CHARACTER SET CP1251;"));
    // SET CHARACTER SET leaves the connection's set at the database's; SET NAMES would
    // have made it cp1251 as well.
    ExecSQL(QStringLiteral("SET character_set_connection = cp1251;"));
}

QByteArray TDMBase::EncodeStatement(const QString& sql) {
    if (auto bytes = platform::ToCp1251Strict(sql)) {
        return *bytes;
    }
    const QChar bad = *platform::FirstUnmappableCp1251(sql);
    throw ECodePageError(
        QStringLiteral("Знакът \"%1\" (U+%2) не може да се запише в кодовата таблица cp1251")
            .arg(bad)
            .arg(QString::number(bad.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'))));
}

std::unique_ptr<TCentralQuery> TDMBase::CreateQuery(const QString& sql) {
    if (!FConnected) {
        throw EDatabaseError(FLastConnError.isEmpty() ? QStringLiteral("Not connected")
                                                      : FLastConnError);
    }
    return std::make_unique<TCentralQuery>(*this, sql);
}

std::unique_ptr<TCentralQuery> TDMBase::OpenQuery(const QString& sql) {
    auto query = CreateQuery(sql);
    query->Open();
    return query;
}

QVariant TDMBase::SelectValue(const QString& sql) {
    const auto query = OpenQuery(sql);
    if (query->Eof() || query->FieldCount() == 0) {
        return {};
    }
    return query->Value(0);
}

bool TDMBase::ExecSQL(const QString& sql) {
    if (!FConnected) {
        throw EDatabaseError(QStringLiteral("Not connected"));
    }
    QByteArray text = EncodeStatement(sql);
    const SQLRETURN rc =
        SQLExecDirect(FExecStmt.Get(), reinterpret_cast<SQLCHAR*>(text.data()), text.size());
    if (rc != SQL_NO_DATA) {  // a statement that changes no row
        CheckOdbc(rc, FExecStmt, "SQLExecDirect");
    }
    SQLFreeStmt(FExecStmt.Get(), SQL_CLOSE);
    return true;
}

QString TDMBase::CurrentCatalog() {
    SQLCHAR name[256] = {};
    SQLINTEGER length = 0;
    CheckOdbc(SQLGetConnectAttr(FDbc.Get(), SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length),
              FDbc, "SQLGetConnectAttr");
    return platform::FromCp1251(reinterpret_cast<const char*>(name));
}

bool TDMBase::TableExists(const QString& tableName) {
    if (!FConnected) {
        throw EDatabaseError(QStringLiteral("Not connected"));
    }
    QByteArray catalog = platform::ToCp1251(CurrentCatalog());
    QByteArray types("TABLE,VIEW");
    const QString wanted = tableName.toUpper();
    TOdbcHandle stmt = AllocOdbcHandle(SQL_HANDLE_STMT, FDbc);
    CheckOdbc(SQLTables(stmt.Get(), reinterpret_cast<SQLCHAR*>(catalog.data()), catalog.size(),
                        nullptr, 0, reinterpret_cast<SQLCHAR*>(const_cast<char*>("%")), 1,
                        reinterpret_cast<SQLCHAR*>(types.data()), types.size()),
              stmt, "SQLTables");
    while (SQL_SUCCEEDED(SQLFetch(stmt.Get()))) {
        SQLCHAR name[256] = {};
        SQLLEN indicator = 0;
        CheckOdbc(SQLGetData(stmt.Get(), 3, SQL_C_CHAR, name, sizeof name, &indicator), stmt,
                  "SQLGetData");
        if (indicator != SQL_NULL_DATA &&
            platform::FromCp1251(reinterpret_cast<const char*>(name)).toUpper() == wanted) {
            return true;
        }
    }
    return false;
}

std::set<QString> TDMBase::ColumnNames(const QString& tableName) {
    // information_schema rather than SQLColumns: the driver takes the name as a pattern.
    QString literal = tableName;
    literal.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    literal.replace(QLatin1String("'"), QLatin1String("''"));
    const auto query = OpenQuery(
        QStringLiteral("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                       "DATABASE() AND UPPER(TABLE_NAME) = UPPER('%1')")
            .arg(literal));
    std::set<QString> names;
    for (; !query->Eof(); query->Next()) {
        names.insert(query->Value(0).toString().toUpper());
    }
    return names;
}

bool TDMBase::HasPharmIdColumn(const QString& tableName) {
    return ColumnNames(tableName).count(QStringLiteral("PHARM_ID")) > 0;
}

bool TDMBase::GetPharmacyInfo(int pharmacyId, TPharmacyInfo& info) {
    auto query =
        CreateQuery(QStringLiteral("SELECT NAME FROM Pharmacy WHERE ID = %1").arg(pharmacyId));
    query->Open();
    if (query->Eof()) {
        return false;
    }
    info.Name = query->FieldByName(QStringLiteral("NAME")).toString();
    const auto setting = [pharmacyId](const char* name) {
        return QStringLiteral(
                   "SELECT SETTING_VALUE FROM Pharmacy_Settings WHERE (SETTING_NAME = "
                   "'%1') AND (PHARM_ID = %2)")
            .arg(QLatin1String(name))
            .arg(pharmacyId);
    };
    query->SetSQL(setting("VirtualHost"));
    query->Open();
    if (query->Eof()) {
        return false;
    }
    info.VirtualHost = query->FieldByName(QStringLiteral("SETTING_VALUE")).toString();
    query->SetSQL(setting("Orvx2DBPath"));
    query->Open();
    if (query->Eof()) {
        return false;
    }
    info.DataBaseFolder = query->FieldByName(QStringLiteral("SETTING_VALUE")).toString();
    return true;
}

}  // namespace orvx::db
