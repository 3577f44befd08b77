/*
 * Computes, for each pharmacy row, a CRC-32 of a text that mirrors the central server's digest of
 * the row the transfer stores. The constructor pairs each pharmacy field with its central column,
 * collects the central names and forms for the server's side, and marks text columns whose
 * character set may not reach the central connection intact. Digest writes the null-flag groups,
 * then each non-null value after a '#'. It returns false on an unforeseen value or an uncarriable
 * character.
 */
#include "replication/RowDigest.h"

#include <zlib.h>

#include <charconv>

#include "db/CentralSql.h"
#include "replication/TableNames.h"

namespace orvx::replication {
namespace {

constexpr int kNullFlagsPerGroup = 60;  // as RowDigestExpression groups them

}  // namespace

TRowDigester::TRowDigester(db::TDMBase& central, const QString& listedName,
                           const std::vector<db::TFBField>& fields,
                           const std::map<QString, db::TCentralColumn>& centralColumns,
                           bool refuseUncarriable) {
    // The fourth argument to TCentralValueText is true only for ARTICLE's DESCRIPTION column.
    const bool article = listedName == QLatin1String("ARTICLE");
    for (const db::TFBField& field : fields) {
        const auto column = centralColumns.find(field.Name.toUpper());
        if (column == centralColumns.end()) {
            throw ENotComparable(QStringLiteral("Таблица %1: централната таблица няма колоната %2.")
                                     .arg(listedName, field.Name));
        }
        const bool timed =
            field.Type == db::TFbFieldType::Time || field.Type == db::TFbFieldType::Timestamp;
        // Fraction digits are passed only for time and timestamp fields; every other type gets 0.
        FTexts.emplace_back(field, column->second, timed ? column->second.FractionDigits : 0,
                            article && field.Name == QLatin1String("DESCRIPTION"));
        FColumns.Names.push_back(db::CentralIdentifier(central, field.Name));
        FColumns.Forms.push_back(FTexts.back().Form());
        // One unforeseen column makes the whole digester unforeseen, so Digest then returns false
        // for every row.
        FForeseen = FForeseen && FTexts.back().Foreseen();
        // As TInsertBuilder: WIN1251, NONE and ASCII text always fits the connection.
        const bool text = field.Type == db::TFbFieldType::Char ||
                          field.Type == db::TFbFieldType::VarChar || field.IsTextBlob();
        FForeignText.push_back(refuseUncarriable && text && field.CharSet != 0 &&
                               field.CharSet != 1 && field.CharSet != 2 && field.CharSet != 52);
    }
}

bool TRowDigester::Digest(const db::TFBQuery& row, quint32& digest) {
    if (!FForeseen) {
        return false;
    }
    FBuffer.clear();
    const int count = static_cast<int>(FTexts.size());
    // The values first: the null flags go before them.
    FValue.clear();
    quint64 flags = 0;
    int group = 0;
    const auto endGroup = [&] {
        char text[24];
        // Writes flags in decimal; 24 characters hold any 64-bit value, which has at most 20
        // digits.
        const auto end = std::to_chars(text, text + sizeof text, flags).ptr;
        if (group > 0) {
            FBuffer += '#';
        }
        FBuffer.append(text, end);
        flags = 0;
        ++group;
    };
    for (int i = 0; i < count; ++i) {
        // With 130 columns, groups close at columns 60 and 120 and after the loop, giving a text
        // such as "0#5#0".
        if (i > 0 && i % kNullFlagsPerGroup == 0) {
            endGroup();
        }
        if (FForeignText[std::size_t(i)] && !row.IsNull(i) &&
            !UncarriableCharacter(row.Value(i).toString()).isEmpty()) {
            return false;
        }
        const std::size_t before = FValue.size();
        FValue += '#';
        switch (FTexts[std::size_t(i)].Append(row.Value(i), FValue)) {
            case TCentralValueText::TResult::Text:
                break;
            case TCentralValueText::TResult::Null:
                // A null leaves no value text, only its bit: column 62 sets bit 2 of the second
                // group.
                FValue.resize(before);
                flags |= quint64(1) << (i % kNullFlagsPerGroup);
                break;
            case TCentralValueText::TResult::Unforeseen:
                return false;
        }
    }
    endGroup();
    // The flag groups come first, then the '#'-prefixed values, matching the order of the server's
    // expression.
    FBuffer += FValue;
    digest = static_cast<quint32>(crc32(0L, reinterpret_cast<const Bytef*>(FBuffer.data()),
                                        static_cast<uInt>(FBuffer.size())));
    return true;
}

}  // namespace orvx::replication
