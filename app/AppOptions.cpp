/*
 * Reads the program's settings from the INI file beside the executable into public TOptions fields
 * and saves them back into the file as it is on disk at save time. After parsing, LoadFromFile
 * records each key's text in FLoadedTexts. SaveToFile compares against that record, so
 * LoadFromFile must run first, which the constructor ensures. TOptionsModule publishes one
 * TOptions through the global Options pointer and ties the replication executor's changed-rows
 * setting to it for its lifetime. ReadHeadlessOptions requires the file to exist and builds a
 * module that never saves.
 */
#include "app/AppOptions.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "platform/Errors.h"
#include "platform/IniFile.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"
#include "platform/TextFiles.h"
#include "replication/TaskExecutor.h"

namespace orvx::app {

using platform::IncludeTrailingBackslash;
using platform::TIniFile;

// Points at TOptionsModule's FOptions from the end of that module's constructor until its
// destructor body runs; null otherwise.
TOptions* Options = nullptr;

namespace {

const QString kSection = QStringLiteral("Main");
const QString kLoopback = QStringLiteral("127.0.0.1");

// An empty path is skipped. A path read from the file is created at load time just as a default
// one is.
void CreateFolder(const QString& folder) {
    if (!folder.isEmpty()) {
        platform::ForceDirectories(folder);  // a failure is not reported; the path stays
    }
}

}  // namespace

// Any exception thrown while reading the file leaves the constructor, so no TOptions exists
// afterwards.
TOptions::TOptions() {
    LoadFromFile();
}

// A failed save is reported rather than thrown, since the exception would leave a destructor. With
// SaveOnDestroy false, nothing is touched.
TOptions::~TOptions() {
    QString reason;
    if (SaveOnDestroy && !SaveToFile(&reason)) {
        platform::ReportSaveFailure(FileName(), reason);
    }
}

QString TOptions::FileName() {
    return platform::ExeDir() + QStringLiteral("ocentral_config.ini");
}

QString TOptions::MissingFileMessage() {
    return QStringLiteral("Липсва конфигурационният файл ") + QDir::toNativeSeparators(FileName());
}

void TOptions::LoadFromFile() {
    // Checked before TIniFile opens the file. A missing file still loads, because every Read call
    // below falls back to its default.
    FileFound = QFileInfo::exists(FileName());
    const TIniFile ini(FileName());
    const QString exeDir = platform::ExeDir();

    DataBaseHost = ini.ReadString(kSection, QStringLiteral("DataBaseHost"), kLoopback);
    DataBaseFolder = ini.ReadString(kSection, QStringLiteral("DataBaseFolder"),
                                    QStringLiteral("C:\\Program Files\\Brenwick\\Orvenix\\Data\\"));
    RarFilesDir = ini.ReadString(kSection, QStringLiteral("RarFilesDir"),
                                 exeDir + QStringLiteral("Archives/"));
    CreateFolder(RarFilesDir);
    SplitDataRowCount = ini.ReadInteger(kSection, QStringLiteral("SplitDataRowCount"), 100);
    ServerName = ini.ReadString(kSection, QStringLiteral("ServerName"), kLoopback);
    UserName =
        ini.ReadString(kSection, QStringLiteral("UserName"), QStringLiteral("WebDivaraUser"));
    Password =
        ini.ReadString(kSection, QStringLiteral("Password"), QStringLiteral("PineCobaltRiverOx"));
    FileTransferPort = ini.ReadInteger(kSection, QStringLiteral("FileTransferPort"), 21);
    PacketInstallCheckPeriodInMins =
        ini.ReadInteger(kSection, QStringLiteral("PacketInstallCheckPeriodInMins"), 10);
    DataBaseName = ini.ReadString(kSection, QStringLiteral("DataBaseName"),
                                  QStringLiteral("WebDivarzArudeze"));
    NextDataResponseCheckTimeOut =
        ini.ReadInteger(kSection, QStringLiteral("NextDataResponseCheckTimeOut"), 180000);
    SQLCmdFilesFolder = ini.ReadString(kSection, QStringLiteral("SQLCmdFilesFolder"),
                                       exeDir + QStringLiteral("SQLDataPack/"));
    // Read from the PT keys, written to the PR keys: files in the field rely on it.
    PTPort1 = ini.ReadInteger(kSection, QStringLiteral("PTPort1"), 21);
    PTPort2 = ini.ReadInteger(kSection, QStringLiteral("PTPort2"), 3053);
    // Only the exact text "1" turns this on. Any other text, such as "true" or "yes", means off.
    BlockDataServer = ini.ReadString(kSection, QStringLiteral("BlockDataServer"),
                                     QStringLiteral("0")) == QLatin1String("1");
    // The defaults come from a default-constructed credentials object, so they follow that type
    // rather than this file.
    const db::TFbCredentials pharmacyDefaults;
    FirebirdUserName =
        ini.ReadString(kSection, QStringLiteral("FirebirdUserName"), pharmacyDefaults.UserName);
    FirebirdPassword =
        ini.ReadString(kSection, QStringLiteral("FirebirdPassword"), pharmacyDefaults.Password);
    LogKeepDays = ini.ReadInteger(kSection, QStringLiteral("LogKeepDays"), 90);
    // Any nonzero integer turns this on. If the flag is later changed and saved, it is written
    // back as "1".
    SyncChangedRowsOnly = ini.ReadInteger(kSection, QStringLiteral("SyncChangedRowsOnly"), 0) != 0;
    const int parallel = ini.ReadInteger(kSection, QStringLiteral("ParallelPharmacies"), 1);
    // For example, 0 becomes 1 and 40 becomes 16, and the clamp is logged. The snapshot below
    // stores the clamped "16", so an unchanged value compares equal at save time and the file
    // keeps its "40".
    ParallelPharmacies = std::clamp(parallel, 1, kMostParallelPharmacies);
    if (ParallelPharmacies != parallel) {
        platform::WriteErrorLog(
            QStringLiteral("TOptions"),
            QStringLiteral("ParallelPharmacies=%1 е извън границите 1–%2; използва се %3.")
                .arg(parallel)
                .arg(kMostParallelPharmacies)
                .arg(ParallelPharmacies));
    }
    CreateFolder(SQLCmdFilesFolder);
    // Drops the last character of ExeDir, its trailing separator. This relies on ExeDir ending in
    // one, as FileName also does.
    AppDir = exeDir.chopped(1);
    // The snapshot is taken from the parsed fields, not from the raw file text. A value that
    // parses to the default therefore counts as unchanged until the program alters the field.
    FLoadedTexts.clear();
    for (const auto& [key, text] : KeyTexts()) {
        FLoadedTexts[key] = text;
    }
}

// Both the snapshot and the save use this list, so a key added here is compared and written
// automatically. The list's order is the order in which the keys are written.
std::vector<std::pair<QString, QString>> TOptions::KeyTexts() const {
    return {{QStringLiteral("DataBaseHost"), DataBaseHost},
            {QStringLiteral("DataBaseFolder"), DataBaseFolder},
            {QStringLiteral("RarFilesDir"), RarFilesDir},
            {QStringLiteral("SplitDataRowCount"), QString::number(SplitDataRowCount)},
            {QStringLiteral("ServerName"), ServerName},
            {QStringLiteral("UserName"), UserName},
            {QStringLiteral("Password"), Password},
            {QStringLiteral("FileTransferPort"), QString::number(FileTransferPort)},
            {QStringLiteral("PacketInstallCheckPeriodInMins"),
             QString::number(PacketInstallCheckPeriodInMins)},
            {QStringLiteral("DataBaseName"), DataBaseName},
            {QStringLiteral("NextDataResponseCheckTimeOut"),
             QString::number(NextDataResponseCheckTimeOut)},
            {QStringLiteral("SQLCmdFilesFolder"), SQLCmdFilesFolder},
            // Read from the PT keys, written to the PR keys: files in the field rely on it.
            {QStringLiteral("PRPort1"), QString::number(PTPort1)},
            {QStringLiteral("PRPort2"), QString::number(PTPort2)},
            {QStringLiteral("BlockDataServer"),
             BlockDataServer ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("FirebirdUserName"), FirebirdUserName},
            {QStringLiteral("FirebirdPassword"), FirebirdPassword},
            {QStringLiteral("LogKeepDays"), QString::number(LogKeepDays)},
            {QStringLiteral("SyncChangedRowsOnly"),
             SyncChangedRowsOnly ? QStringLiteral("1") : QStringLiteral("0")},
            {QStringLiteral("ParallelPharmacies"), QString::number(ParallelPharmacies)}};
}

bool TOptions::SaveToFile(QString* reason) const {
    // Kept in an optional so that it can be constructed inside the try and used after it.
    std::optional<TIniFile> read;
    try {
        read.emplace(FileName());  // the file as it is now: what others wrote stays
    } catch (const EError& e) {
        if (reason) {
            *reason = e.Message();
        }
        return false;
    }
    TIniFile& ini = *read;
    // A value the file cannot hold on one line (a line break, e.g. in a pharmacy's folder
    // read from the central database) is not written: its key keeps its old text, the other
    // keys are saved, and the activity log says so.
    const auto writeString = [&ini](const QString& key, const QString& value) {
        if (!ini.WriteString(kSection, key, value)) {
            platform::WriteActivityLog(
                QStringLiteral("The value of \"%1\" was not saved in \"%2\": it contains a line "
                               "break; the key keeps its old text.")
                    .arg(key, ini.FileName()));
        }
    };
    for (const auto& [key, text] : KeyTexts()) {
        const auto loaded = FLoadedTexts.find(key);
        // A key that has no snapshot entry counts as changed.
        const bool changed = loaded == FLoadedTexts.end() || loaded->second != text;
        // For example, a changed DataBaseHost is written. An unchanged LogKeepDays that the file
        // lacks is written unless SaveChangedKeysOnly is set. An unchanged key that is present
        // keeps whatever text the file holds now, even one written by another process.
        if (changed || (!SaveChangedKeysOnly && !ini.KeyExists(kSection, key))) {
            writeString(key, text);
        }
    }
    // A key skipped for holding a line break does not make the result false. Only the file's own
    // save decides the result.
    return ini.Save(reason);
}

// For example, host "srv" and folder "D:\Data\" give "srv:D:\Data\Orvenix.gdb". An empty host
// gives the local path alone, with no colon.
QString TOptions::GetPharmacyDatabaseName() const {
    QString name = DataBaseHost;
    if (!DataBaseHost.isEmpty()) {
        name += QLatin1Char(':');
    }
    return name + IncludeTrailingBackslash(DataBaseFolder) + QStringLiteral("Orvenix.gdb");
}

// FOptions is constructed, and so loaded, before this body runs. If loading throws, Options is
// never set. SaveOnDestroy is set only after loading.
TOptionsModule::TOptionsModule(bool saveOnDestroy) {
    FOptions.SaveOnDestroy = saveOnDestroy;
    Options = &FOptions;
    // The lambda reads the global pointer each time it is called, so it sees later changes to the
    // flag. It returns false once Options is null.
    replication::TTaskExecutor::SetChangedRowsOnlySource(
        [] { return Options != nullptr && Options->SyncChangedRowsOnly; });
}

// The source is cleared and Options nulled before FOptions is destroyed, so the final save runs
// with Options already null.
TOptionsModule::~TOptionsModule() {
    replication::TTaskExecutor::SetChangedRowsOnlySource({});
    Options = nullptr;
}

// The file's existence is checked first, so a missing file yields a message instead of a run on
// the defaults. The module is built with saving off. On failure, options stays empty and the
// returned text is non-empty.
QString ReadHeadlessOptions(std::optional<TOptionsModule>& options) {
    if (!QFileInfo::exists(TOptions::FileName())) {
        return TOptions::MissingFileMessage();
    }
    try {
        options.emplace(false);
    } catch (const std::exception& e) {
        return ExceptionMessage(e);  // it exists but cannot be read
    }
    return {};
}

}  // namespace orvx::app
