/*
 * Keeps a JSON file holding the last scheduled run of each pharmacy. Record calls Read for the
 * current entries, drops any entry with the same pharmacy id, appends the new one, sorts by id and
 * writes the whole document back. Read turns the "pharmacies" array back into entries through
 * FromJson. ToJson and FromJson must use the same keys and the same kFormat date text, or written
 * entries read back empty.
 */
#include "tasks/RunStatus.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"
#include "platform/TextFiles.h"

namespace orvx::tasks {
namespace {

// Local time to the second with no zone, so milliseconds are lost on a round trip. A text that
// does not parse reads back as an invalid QDateTime.
const QString kFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// The outcome is stored as the word "ok" or "failed". Rows is stored as a JSON number, which holds
// integers exactly only up to 2^53.
QJsonObject ToJson(const TPharmacyRunStatus& status) {
    return {{QStringLiteral("pharmacy"), status.PharmId},
            {QStringLiteral("start"), status.Start.toString(kFormat)},
            {QStringLiteral("end"), status.End.toString(kFormat)},
            {QStringLiteral("outcome"),
             status.Succeeded ? QStringLiteral("ok") : QStringLiteral("failed")},
            {QStringLiteral("rows"), status.Rows},
            {QStringLiteral("message"), status.Message}};
}

// A missing key gives 0, an empty string or an invalid date. Any outcome other than "ok",
// including a missing one, reads as a failure.
TPharmacyRunStatus FromJson(const QJsonObject& object) {
    return {object.value(QStringLiteral("pharmacy")).toInt(),
            QDateTime::fromString(object.value(QStringLiteral("start")).toString(), kFormat),
            QDateTime::fromString(object.value(QStringLiteral("end")).toString(), kFormat),
            object.value(QStringLiteral("outcome")).toString() == QLatin1String("ok"),
            static_cast<qint64>(object.value(QStringLiteral("rows")).toDouble()),
            object.value(QStringLiteral("message")).toString()};
}

}  // namespace

QString TRunStatusFile::FileName() {
    return platform::ExeDir() + QStringLiteral("ocentral_repl_fixer_status.json");
}

std::vector<TPharmacyRunStatus> TRunStatusFile::Read() {
    // 4 << 20 is 4194304 bytes, the size bound passed to the read. The error is checked before
    // Exists, so an unreadable file raises rather than reading as absent.
    const platform::TFileRead read = platform::ReadRegularFile(FileName(), 4 << 20);
    if (!read.Error.isEmpty()) {
        throw EError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName(), read.Error));
    }
    std::vector<TPharmacyRunStatus> entries;
    // A file that does not exist is not an error; it gives no entries.
    if (!read.Exists) {
        return entries;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(read.Bytes, &error);
    // A parse failure and valid JSON that is not an object both end here; the reason comes from
    // the parser's error text.
    if (!document.isObject()) {
        throw EError(
            QStringLiteral("\"%1\" is not a status file: %2").arg(FileName(), error.errorString()));
    }
    // A missing or non-array "pharmacies" value gives no entries. An element that is not an object
    // reads as an entry of pharmacy 0. Entries keep the file's order, which Record writes sorted.
    for (const QJsonValue value : document.object().value(QStringLiteral("pharmacies")).toArray()) {
        entries.push_back(FromJson(value.toObject()));
    }
    return entries;
}

void TRunStatusFile::Record(const TPharmacyRunStatus& status) const {
    std::vector<TPharmacyRunStatus> entries;
    // A file that cannot be read or parsed leaves the list empty, so the rewrite keeps only the
    // new entry.
    try {
        entries = Read();
    } catch (const EError&) {
        // A damaged file is replaced by a sound one.
    }
    const auto same = [&status](const TPharmacyRunStatus& entry) {
        return entry.PharmId == status.PharmId;
    };
    // This removes every entry with the pharmacy's id, so duplicates in an edited file collapse
    // into the one new entry.
    entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
    entries.push_back(status);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.PharmId < b.PharmId; });
    QJsonArray pharmacies;
    for (const TPharmacyRunStatus& entry : entries) {
        pharmacies.append(ToJson(entry));
    }
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("pharmacies"), pharmacies}}).toJson();
    // A failed write is reported rather than raised, so the run that recorded its status carries
    // on.
    if (const QString error = platform::WriteFileReplacing(FileName(), bytes); !error.isEmpty()) {
        platform::ReportSaveFailure(FileName(), error);
    }
}

}  // namespace orvx::tasks
