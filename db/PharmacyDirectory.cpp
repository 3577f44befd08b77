/*
 * Reads pharmacy rows and settings from the central database through the shared connection, one
 * query per call. RunLocation chains them: it checks that the id exists, reads both address
 * settings, and rejects a database folder that is empty or relative.
 */
#include "db/PharmacyDirectory.h"

#include <QRegularExpression>

#include "db/CentralSql.h"
#include "platform/Errors.h"

namespace orvx::db {

std::vector<TPharmacyDirectory::TEntry> TPharmacyDirectory::List() {
    std::vector<TEntry> pharmacies;
    const auto query = FCentral.OpenQuery(
        QStringLiteral("SELECT ID, NAME FROM PHARMACY WHERE ID > 0 ORDER BY ID;"));
    // Rows come back in ID order, so the list keeps that order.
    for (; !query->Eof(); query->Next()) {
        pharmacies.push_back({query->Value(0).toInt(), query->Value(1).toString()});
    }
    return pharmacies;
}

std::optional<QString> TPharmacyDirectory::Name(int pharmId) {
    const auto query =
        FCentral.OpenQuery(QStringLiteral("SELECT NAME FROM PHARMACY WHERE ID = %1;").arg(pharmId));
    if (query->Eof()) {
        return std::nullopt;
    }
    return query->Value(0).toString();
}

std::optional<QString> TPharmacyDirectory::Setting(int pharmId, const QString& settingName) {
    const auto query = FCentral.OpenQuery(
        QStringLiteral("SELECT SETTING_VALUE FROM PHARMACY_SETTINGS WHERE (PHARM_ID = %1) AND "
                       "(SETTING_NAME = %2); ")
            .arg(pharmId)
            .arg(CentralLiteral(settingName)));
    if (query->Eof()) {
        return std::nullopt;
    }
    // A row with a NULL value yields an empty text, unlike a missing row, which yields nullopt.
    return query->IsNull(0) ? QString() : query->Value(0).toString();
}

TPharmacyLocation TPharmacyDirectory::Location(int pharmId) {
    // Two separate queries, so a pharmacy with only one of the settings still yields the other.
    return {Setting(pharmId, QStringLiteral("VirtualHost")).value_or(QString()),
            Setting(pharmId, QStringLiteral("Orvx2DBPath")).value_or(QString())};
}

TPharmacyLocation TPharmacyDirectory::RunLocation(int pharmId) {
    // Ids of 0 or below are refused before any query runs.
    if (pharmId <= 0 || !Name(pharmId)) {
        throw EError(UnknownPharmacyText(pharmId));
    }
    const TPharmacyLocation location = Location(pharmId);
    RequireUsableFolder(pharmId, location.Orvx2DBPath);
    return location;
}

void TPharmacyDirectory::RequireUsableFolder(int pharmId, const QString& folder) {
    // Whitespace alone counts as empty.
    if (folder.trimmed().isEmpty()) {
        throw EError(QStringLiteral("Аптека %1: настройката \"Orvx2DBPath\" липсва или е празна; "
                                    "базата данни на аптеката не е отворена.")
                         .arg(pharmId));
    }
    // "/data/", "\\server\share\" and "D:\Data\" name one folder wherever the program runs.
    static const QRegularExpression absolute(QStringLiteral("^([/\\\\]|[A-Za-z]:[/\\\\])"));
    // The pattern checks only the start: /data, \\server\share and D:\Data pass, while data\x and
    // D:Data fail.
    if (!absolute.match(folder).hasMatch()) {
        throw EError(QStringLiteral("Аптека %1: настройката \"Orvx2DBPath\" (\"%2\") не е пълен "
                                    "път; базата данни на аптеката не е отворена.")
                         .arg(pharmId)
                         .arg(folder));
    }
}

QString TPharmacyDirectory::UnknownPharmacyText(int pharmId) {
    return QStringLiteral("Няма аптека с номер %1").arg(pharmId);
}

}  // namespace orvx::db
