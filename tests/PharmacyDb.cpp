/*
 * Creates a throwaway pharmacy database for tests. The constructor creates the database under
 * LocalName() and then runs the setup SQL through Exec. Exec opens a new connection on each call.
 * RemoteName() joins the test host and LocalName() with a colon.
 */
#include "tests/PharmacyDb.h"

#include <gtest/gtest.h>

#include "db/FBDataModule.h"
#include "tests/CentralDb.h"

namespace orvx::test {

TPharmacyDb::TPharmacyDb(const QStringList& statements) {
    db::TFBDM::CreateDatabase(LocalName());
    Exec(statements);
}

QString TPharmacyDb::RemoteName() const {
    return TestHost() + QLatin1Char(':') + LocalName();
}

void TPharmacyDb::Exec(const QStringList& statements) const {
    if (statements.isEmpty()) {
        return;
    }
    db::TFBDM pharmacy(LocalName());
    ASSERT_TRUE(pharmacy.Connected()) << pharmacy.LastConnError().toStdString();
    for (const QString& sql : statements) {
        try {
            // A literal "COMMIT" entry commits the work done so far and keeps the transaction
            // going for the statements that follow it.
            if (sql == QLatin1String("COMMIT")) {
                pharmacy.CommitRetaining();
            } else {
                pharmacy.ExecSQL(sql);
            }
        } catch (const std::exception& e) {
            // FAIL returns from Exec, so the statements after a failing one are skipped, and the
            // failure names the SQL that failed.
            FAIL() << sql.toStdString() << ": " << e.what();
        }
    }
}

}  // namespace orvx::test
