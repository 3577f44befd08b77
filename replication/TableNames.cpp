/*
 * Turns one REPL_TABLES entry into the names that every statement on that table uses.
 * ResolveTableNames trims the entry's trailing blanks and refuses the program's own central
 * tables. It then looks the table up in the pharmacy's RDB$RELATIONS, first by exact name and then
 * ignoring case, and quotes each side's name only where that is needed. ListedTableName and
 * PharmacyIdentifier also serve callers on their own.
 */
#include "replication/TableNames.h"

#include <QRegularExpression>
#include <QStringList>

#include "db/CentralSql.h"
#include "db/FirebirdSql.h"
#include "platform/Errors.h"

namespace orvx::replication {
namespace {

// The match ignores case, so a lower-case entry of one of these names is refused as well.
bool IsProgramTable(const QString& name) {
    static const QStringList own{"PHARMACY", "PHARMACY_SETTINGS", "ORVX_REPL_CLAIMS",
                                 "ORVX_REPL_STAGES"};
    return own.contains(name, Qt::CaseInsensitive);
}

// The relation names of the pharmacy that match the condition on RDB$RELATION_NAME.
QStringList Relations(db::TFBDM& pharmacy, const QString& condition) {
    QStringList names;
    // The condition is pasted in as it is; the callers in this file build it around
    // FirebirdLiteral.
    const auto query = pharmacy.OpenQuery(
        QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE ") + condition);
    for (; !query->Eof(); query->Next()) {
        // RDB$RELATION_NAME is a blank-padded CHAR, so each name is trimmed the same way as a
        // listed one.
        names << ListedTableName(query->Value(0).toString());
    }
    return names;
}

}  // namespace

QString ListedTableName(const QString& name) {
    qsizetype end = name.size();
    while (end > 0 && name[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    return name.left(end);
}

QString PharmacyIdentifier(db::TFBDM& pharmacy, const QString& name) {
    // An upper-case letter followed by at most 30 letters, digits, _ or $; a lower-case or longer
    // name always goes to quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]{0,30}$"));
    // A reserved word fails as an alias; any other plain name is taken as it is.
    if (plain.match(name).hasMatch() &&
        pharmacy.Accepts(QStringLiteral("SELECT 1 AS %1 FROM RDB$DATABASE").arg(name))) {
        return name;
    }
    return db::QuotedFirebirdName(name);
}

TTableNames ResolveTableNames(db::TDMBase& central, db::TFBDM& pharmacy,
                              const QString& listedName) {
    TTableNames names;
    names.Listed = ListedTableName(listedName);
    if (IsProgramTable(names.Listed)) {
        throw EError(QStringLiteral("Таблицата %1 е служебна таблица на централната база данни и "
                                    "не се репликира")
                         .arg(names.Listed));
    }
    const QString literal = db::FirebirdLiteral(names.Listed);
    // The exact match runs first, so that of two relations differing only in case, the one written
    // as listed wins.
    QStringList found = Relations(pharmacy, QStringLiteral("RDB$RELATION_NAME = ") + literal);
    if (found.isEmpty()) {
        // If "Stock" is listed and only STOCK exists, the exact search finds nothing and this one
        // finds STOCK.
        found = Relations(pharmacy,
                          QStringLiteral("UPPER(RDB$RELATION_NAME) = UPPER(%1)").arg(literal));
    }
    if (found.isEmpty()) {
        throw EError(QStringLiteral("Таблицата %1 не съществува в базата данни на аптеката")
                         .arg(names.Listed));
    }
    // If the listed name matches exactly neither "stock" nor "Stock", both are found here, and the
    // table is refused rather than one being picked.
    if (found.size() > 1) {
        throw EError(
            QStringLiteral("Името %1 отговаря на няколко таблици в базата данни на аптеката: %2")
                .arg(names.Listed, found.join(QStringLiteral(", "))));
    }
    names.Pharmacy = found.first();
    names.PharmacySQL = PharmacyIdentifier(pharmacy, names.Pharmacy);
    // The central side is quoted from the listed name, not from the pharmacy's catalogue name.
    names.CentralSQL = db::CentralIdentifier(central, names.Listed);
    return names;
}

}  // namespace orvx::replication
