#pragma once

#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "db/FBDataModule.h"

namespace orvx::app {

// The program's settings, kept in "ocentral_config.ini" (section "Main") beside the
// executable. Loaded at construction, saved at destruction. The fields are public: the
// replication paths set DataBaseHost and DataBaseFolder just before they open a pharmacy
// database.
class TOptions {
public:
    // Loads from the file beside the executable (see FileName()). Throws EError, naming the
    // file, when it exists but cannot be read; a missing file gives the defaults (FileFound
    // false).
    TOptions();
    // Saves, all keys; a file that cannot be saved is reported (activity log, standard
    // error).
    ~TOptions();
    TOptions(const TOptions&) = delete;
    TOptions& operator=(const TOptions&) = delete;

    static QString FileName();
    // "Липсва конфигурационният файл " and the file's full path.
    static QString MissingFileMessage();

    void LoadFromFile();
    // False, with the reason in *reason, when the file could not be written.
    bool SaveToFile(QString* reason = nullptr) const;

    // host ":" folder "Orvenix.gdb"; the local path alone when the host is empty.
    QString GetPharmacyDatabaseName() const;

    // When false, the destructor leaves the file as it is (a headless run must not touch it).
    bool SaveOnDestroy = true;
    // A save writes, into the file as it is on disk then, the keys whose value the program
    // changed since it read them and the keys missing from the file; with this set, only
    // the changed ones. A value someone else wrote meanwhile stays.
    bool SaveChangedKeysOnly = false;

    QString DataBaseFolder;
    QString DataBaseHost;
    QString RarFilesDir;
    int SplitDataRowCount = 100;
    QString ServerName;
    QString UserName;
    QString Password;
    int FileTransferPort = 21;
    int PacketInstallCheckPeriodInMins = 10;
    QString DataBaseName;
    int NextDataResponseCheckTimeOut = 180000;
    QString SQLCmdFilesFolder;
    QString AppDir;
    int PTPort1 = 21;
    int PTPort2 = 3053;
    bool BlockDataServer = false;
    // Who the pharmacy databases are opened as, unless a pharmacy names its own
    // ("FirebirdUserName", "FirebirdPassword" in PHARMACY_SETTINGS).
    QString FirebirdUserName;
    QString FirebirdPassword;
    // Daily logs older than this many days are deleted (at start and at midnight); 0 or
    // less keeps them all.
    int LogKeepDays = 90;
    // The window's transfer and the scheduled runs write only the rows that differ from their
    // central copy (as --sync does); 0, the default, rewrites every row.
    bool SyncChangedRowsOnly = false;
    // How many pharmacies the all-pharmacies task and a headless transfer of several
    // pharmacies replicate at once (1 to kMostParallelPharmacies; 1, the default, one after
    // the other).
    int ParallelPharmacies = 1;
    static constexpr int kMostParallelPharmacies = 16;

    // Whether the file existed when it was loaded.
    bool FileFound = false;

private:
    // Every key that a save writes, with the text of its value, in the file's order.
    std::vector<std::pair<QString, QString>> KeyTexts() const;

    std::map<QString, QString> FLoadedTexts;  // the keys' texts as loaded
};

// The program-wide configuration object; set while a TOptions made by the entry lives.
extern TOptions* Options;

// Creates the program-wide Options for its own lifetime. Throws as TOptions does.
class TOptionsModule {
public:
    explicit TOptionsModule(bool saveOnDestroy = true);
    ~TOptionsModule();
    TOptionsModule(const TOptionsModule&) = delete;
    TOptionsModule& operator=(const TOptionsModule&) = delete;

private:
    TOptions FOptions;
};

// The configuration of a headless run, read into options and never written: without it a
// run would reach for the defaults' server, so the file is required. Returns why it cannot
// be read (the missing file named with the folder where it was looked for), or nothing.
QString ReadHeadlessOptions(std::optional<TOptionsModule>& options);

}  // namespace orvx::app
