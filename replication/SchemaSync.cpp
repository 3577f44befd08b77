#include "replication/SchemaSync.h"

#include <set>

#include "platform/Errors.h"
#include "replication/CentralStatements.h"

namespace orvx::replication {

bool SyncCentralTable(db::TDMBase& central, const db::TFBQuery& query, const QString& tableName) {
    const auto lookup = central.CreateQuery(ShowTableSQL(central.DataBaseName(), tableName));
    lookup->Open();
    const bool existed = !lookup->Eof();
    if (!existed) {
        central.ExecSQL(CreateTableSQL(tableName, query.Fields()));
        return false;
    }
    lookup->Close();
    lookup->SetSQL(TableColumnsSQL(central.DataBaseName(), tableName));
    lookup->Open();
    if (lookup->Eof()) {
        return true;  // nothing known of its columns (no rights on the schema tables)
    }
    std::set<QString> columns;
    for (; !lookup->Eof(); lookup->Next()) {
        columns.insert(
            lookup->FieldByName(QStringLiteral("COLUMN_NAME")).toString().trimmed().toUpper());
    }
    for (const db::TFBField& field : query.Fields()) {
        if (columns.count(field.Name.trimmed().toUpper()) == 0) {
            try {
                central.ExecSQL(AddColumnSQL(tableName, field));
            } catch (const EDatabaseError&) {
                // The column stays missing; the inserts that name it will fail.
            }
        }
    }
    return true;
}

}  // namespace orvx::replication
