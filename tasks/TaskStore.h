#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>
#include <memory>
#include <vector>

#include "platform/TextFiles.h"

namespace orvx::tasks {

// Objects that can take over another's state with Assign.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    // Fails with "Invalid assign operation on <class>!" when source is of another class.
    virtual void Assign(const TPersistent& source) = 0;
};

// One scheduled replication: a pharmacy (or -2 for all pharmacies) and a time of day.
class TTask : public TPersistent {
public:
    static constexpr int kAllPharmacies = -2;

    // The current time of day, no pharmacy.
    TTask();

    QTime TaskTime;  // millisecond precision; hours and minutes schedule and go to the file
    bool IsPassedLastMinute = false;
    int PharmID = 0;
    // Filled at run time when the task is started; never stored.
    QString PharmacyName;
    QString VirtualHost;
    QString Orvx2DataBasePath;

    // The scheduler's test: true at the first test in the task's minute. A test in the same
    // minute after the task was started (IsPassedLastMinute) is false; a test in any other
    // minute clears the flag.
    bool IsDue();
    // "hh:mm"
    QString TimeText() const;
    // The task's line in the tasks file: "PharmID;hh:mm".
    QString AsLine() const;

    void Assign(const TPersistent& source) override;
};

// The scheduled tasks, kept in "ocentral_repl_fixer_tasks.ini" beside the executable: one
// line per task, each ending in CR LF. The store loads the file when it is created (a
// missing file is created empty) and, with SaveOnDestroy, saves it when it is destroyed.
// Lines may end in CR LF, LF or CR; the file is written back in the encoding it was read
// in (UTF-8, cp1251, or UTF-16 after its byte order mark).
class TTaskStore : public TPersistent {
public:
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

    explicit TTaskStore(bool saveOnDestroy);
    ~TTaskStore() override;
    TTaskStore(const TTaskStore&) = delete;
    TTaskStore& operator=(const TTaskStore&) = delete;

    TTask& Add();
    void Clear();
    int Count() const { return static_cast<int>(FTasks.size()); }
    // Throws std::out_of_range outside 0..Count()-1.
    TTask& Items(int index) const { return *FTasks.at(static_cast<std::size_t>(index)); }
    void Delete(int index);

    // Throws EError when the file cannot be read (not a regular file, larger than
    // kMaxFileSize, no permission) or, missing, cannot be created.
    void Load();
    // Writes a new file and renames it over the old one, so a failed save never leaves a
    // truncated tasks file (in a folder without the right to create files, the file is
    // rewritten in place). Throws when the file cannot be written; the destructor reports
    // that instead (activity log, standard error).
    void Save() const;

    // Copies NotifyHandle and every task (all six properties); not FileName or SaveOnDestroy.
    void Assign(const TPersistent& source) override;

    const QString& FileName() const { return FFileName; }
    bool SaveOnDestroy() const { return FSaveOnDestroy; }

    // The window that receives the scheduler's and the worker's events.
    QPointer<QObject> NotifyHandle;

    // Reads one line of the file; a malformed line is skipped silently.
    void AddFromLine(const QString& line);

private:
    // The reason of a failure, empty on success.
    QString Write() const;

    bool FSaveOnDestroy;
    QString FFileName;
    platform::TTextEncoding FEncoding = platform::TTextEncoding::Utf8;
    std::vector<std::unique_ptr<TTask>> FTasks;
};

// The program-wide task store; set while a TTaskStoreModule lives.
extern TTaskStore* GlobalTaskStore;

// Creates GlobalTaskStore (SaveOnDestroy true) for its own lifetime.
class TTaskStoreModule {
public:
    TTaskStoreModule();
    ~TTaskStoreModule();
    TTaskStoreModule(const TTaskStoreModule&) = delete;
    TTaskStoreModule& operator=(const TTaskStoreModule&) = delete;

private:
    TTaskStore FStore{true};
};

}  // namespace orvx::tasks
