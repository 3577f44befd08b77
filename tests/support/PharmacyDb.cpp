/*
 * Builds and reads a Firebird pharmacy file in the object's temporary folder. Each method opens an
 * embedded TFBDM connection of its own on LocalName, and that connection ends with the call.
 */
#include "tests/support/PharmacyDb.h"

#include <gtest/gtest.h>

#include "db/FBDataModule.h"
#include "tests/support/CentralDb.h"

namespace orvx::test {

TPharmacyDb::TPharmacyDb(const QStringList& statements) {
    db::TFBDM::CreateDatabase(LocalName());
    Exec(statements);
}

QString TPharmacyDb::RemoteName() const {
    return TestHost() + QLatin1Char(':') + LocalName();
}

void TPharmacyDb::Exec(const QStringList& statements) const {
    // An empty list opens no connection.
    if (statements.isEmpty()) {
        return;
    }
    db::TFBDM pharmacy(LocalName());
    ASSERT_TRUE(pharmacy.Connected()) << pharmacy.LastConnError().toStdString();
    for (const QString& sql : statements) {
        try {
            // A COMMIT entry commits through CommitRetaining. An error ends the loop through FAIL
            // and skips the rest.
            if (sql == QLatin1String("COMMIT")) {
                pharmacy.CommitRetaining();
            } else {
                pharmacy.ExecSQL(sql);
            }
        } catch (const std::exception& e) {
            FAIL() << sql.toStdString() << ": " << e.what();
        }
    }
}

void TPharmacyDb::WriteIntegerArray(const QString& table, const QString& column,
                                    const QString& condition,
                                    const std::vector<qint32>& values) const {
    db::TFBDM pharmacy(LocalName());
    try {
        pharmacy.WriteIntegerArray(table, column, condition, values);
        // Committed at once so that other connections see the array.
        pharmacy.CommitRetaining();
    } catch (const std::exception& e) {
        FAIL() << "array " << column.toStdString() << ": " << e.what();
    }
}

QString TPharmacyDb::Value(const QString& sql) const {
    db::TFBDM pharmacy(LocalName());
    const auto query = pharmacy.OpenQuery(sql);
    // No rows give a null QString.
    return query->Eof() ? QString() : query->Value(0).toString();
}

}  // namespace orvx::test
