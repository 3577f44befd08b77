#include "db/FBTableRows.h"

#include <QStringList>
#include <vector>

#include "platform/SqlText.h"

namespace orvx::db {
namespace {

// Column types of RDB$FIELDS.
constexpr int kChar = 14;
constexpr int kVarChar = 37;
constexpr int kBlob = 261;

// Character sets that reach a WIN1251 connection without loss.
bool TravelsAsWin1251(int charSet) {
    constexpr int kNone = 0, kOctets = 1, kAscii = 2, kWin1251 = 52;
    return charSet == kNone || charSet == kOctets || charSet == kAscii || charSet == kWin1251;
}

struct TCatalogueColumn {
    QString Name;
    int Type = 0;
    int SubType = 0;
    int CharSet = 0;
    int CharLength = 0;
    bool Array = false;
};

std::vector<TCatalogueColumn> CatalogueColumns(TFBDM& gateway, const QString& relationName) {
    const auto query = gateway.OpenQuery(
        QStringLiteral("SELECT RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SUB_TYPE, "
                       "0), COALESCE(F.RDB$CHARACTER_SET_ID, 0), COALESCE(F.RDB$CHARACTER_LENGTH, "
                       "0), COALESCE(F.RDB$DIMENSIONS, 0) FROM RDB$RELATION_FIELDS RF JOIN "
                       "RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE WHERE "
                       "RF.RDB$RELATION_NAME = %1 ORDER BY RF.RDB$FIELD_POSITION")
            .arg(platform::QuotedStr(relationName)));
    std::vector<TCatalogueColumn> columns;
    for (; !query->Eof(); query->Next()) {
        QString name = query->Value(0).toString();
        while (name.endsWith(QLatin1Char(' '))) {
            name.chop(1);
        }
        columns.push_back({name, query->Value(1).toInt(), query->Value(2).toInt(),
                           query->Value(3).toInt(), query->Value(4).toInt(),
                           query->Value(5).toInt() > 0});
    }
    return columns;
}

bool IsText(const TCatalogueColumn& column) {
    return column.Type == kChar || column.Type == kVarChar ||
           (column.Type == kBlob && column.SubType == 1);
}

QString Quoted(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

std::unique_ptr<TFBQuery> OpenTableRows(TFBDM& gateway, const QString& relationName,
                                        const QString& tableSQL, const QString& column) {
    const std::vector<TCatalogueColumn> columns = CatalogueColumns(gateway, relationName);
    bool plain = column.isEmpty();
    for (const TCatalogueColumn& c : columns) {
        plain = plain && !c.Array && !(IsText(c) && !TravelsAsWin1251(c.CharSet));
    }
    if (plain || columns.empty()) {
        return gateway.OpenQuery(QStringLiteral("SELECT T.* FROM %1 T").arg(tableSQL));
    }
    QStringList list;
    std::vector<std::pair<int, TFBField>> utf8;
    for (const TCatalogueColumn& c : columns) {
        if (c.Array || (!column.isEmpty() && c.Name != column)) {
            continue;
        }
        const QString name = QStringLiteral("T.") + Quoted(c.Name);
        if (!IsText(c) || TravelsAsWin1251(c.CharSet)) {
            list << name;
            continue;
        }
        // Any character set converts to UTF8 without loss; its bytes travel as OCTETS.
        TFBField field;
        field.Name = c.Name;
        field.CharSet = c.CharSet;
        if (c.Type == kBlob) {
            field.Type = TFbFieldType::Blob;
            field.BlobSubType = 1;
            list << QStringLiteral(
                        "CAST(CAST(%1 AS BLOB SUB_TYPE TEXT CHARACTER SET UTF8) AS BLOB "
                        "SUB_TYPE BINARY) AS %2")
                        .arg(name, Quoted(c.Name));
        } else {
            field.Type = c.Type == kChar ? TFbFieldType::Char : TFbFieldType::VarChar;
            field.Length = c.CharLength;
            const int length = std::max(c.CharLength, 1);
            list << QStringLiteral(
                        "CAST(CAST(%1 AS VARCHAR(%2) CHARACTER SET UTF8) AS VARCHAR(%3) "
                        "CHARACTER SET OCTETS) AS %4")
                        .arg(name)
                        .arg(length)
                        .arg(length * 4)
                        .arg(Quoted(c.Name));
        }
        utf8.emplace_back(static_cast<int>(list.size()) - 1, field);
    }
    auto query = gateway.CreateQuery(
        QStringLiteral("SELECT %1 FROM %2 T").arg(list.join(QStringLiteral(", ")), tableSQL));
    for (const auto& [index, field] : utf8) {
        query->ReadAsUtf8(index, field);
    }
    query->Open();
    return query;
}

}  // namespace orvx::db
