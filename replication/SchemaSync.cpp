#include "replication/SchemaSync.h"

#include <set>

#include "db/CentralSql.h"
#include "platform/Errors.h"
#include "replication/CentralStatements.h"
#include "replication/TableNames.h"

namespace orvx::replication {

namespace {

// The column with its name as a central statement needs it.
db::TFBField CentralField(db::TDMBase& central, const db::TFBField& field) {
    db::TFBField quoted = field;
    quoted.Name = db::CentralIdentifier(central, field.Name);
    return quoted;
}

}  // namespace

bool SyncCentralTable(db::TDMBase& central, const db::TFBQuery& query, const QString& tableName) {
    const QString tableSQL = db::CentralIdentifier(central, tableName);
    const auto lookup = central.CreateQuery(ShowTableSQL(central.DataBaseName(), tableName));
    lookup->Open();
    const bool existed = !lookup->Eof();
    if (!existed) {
        std::vector<db::TFBField> fields;
        for (const db::TFBField& field : query.Fields()) {
            fields.push_back(CentralField(central, field));
        }
        // A cluster applies the rows of a table without a key by reading the whole table on
        // every other node: a table made here gets one.
        central.ExecSQL(CreateTableSQL(tableSQL, fields, central.IsCluster()));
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
                central.ExecSQL(AddColumnSQL(tableSQL, CentralField(central, field)));
            } catch (const EConnectionLost&) {
                throw;  // nothing more can be done on this connection
            } catch (const EDatabaseError&) {
                // The column stays missing; the inserts that name it will fail.
            }
        }
    }
    return true;
}

}  // namespace orvx::replication
