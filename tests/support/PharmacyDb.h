#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

namespace orvx::test {

// A pharmacy database "Orvenix.gdb" (WIN1251) in a temporary folder of its own, built with
// the given statements (a "COMMIT" entry commits what came before, so that new tables can
// be filled). It is closed once built, so that the Firebird server can open it too.
class TPharmacyDb {
public:
    explicit TPharmacyDb(const QStringList& statements = {});

    // The folder with a trailing "/", as the pharmacy's "Orvx2DBPath" setting holds it.
    QString Folder() const { return FDir.path() + QLatin1Char('/'); }
    QString LocalName() const { return Folder() + QStringLiteral("Orvenix.gdb"); }
    // The same file through the loopback Firebird server.
    QString RemoteName() const;

    // Runs more statements on an embedded connection of its own.
    void Exec(const QStringList& statements) const;
    // Fills an INTEGER array column (from index 1) of the rows the condition selects.
    void WriteIntegerArray(const QString& table, const QString& column, const QString& condition,
                           const std::vector<qint32>& values) const;
    // The first value of the first row of a query, as text.
    QString Value(const QString& sql) const;

private:
    QTemporaryDir FDir;
};

}  // namespace orvx::test
