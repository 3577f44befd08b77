#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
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
// missing file is created empty) and, with SaveOnDestroy, saves it when it is destroyed,
// when its tasks changed since they were read. Lines may end in CR LF, LF or CR; the file is
// written back in the encoding it was read in (UTF-8, cp1251, or UTF-16 after its byte
// order mark). A line that is not a task is kept in the file and, in the program's own
// store, reported in the error log when the file is read. A save writes the tasks added and
// removed since the file was read into the file as it is on disk then: tasks someone else
// wrote there meanwhile stay.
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
    void Save();
    // Whether the tasks differ from those read from (or last saved to) the file.
    bool Changed() const;
    // Whether the file on disk changed (size or time) since it was read or saved.
    bool ChangedOnDisk() const;

    // Copies NotifyHandle and every task (all six properties); not FileName or SaveOnDestroy.
    void Assign(const TPersistent& source) override;

    const QString& FileName() const { return FFileName; }
    bool SaveOnDestroy() const { return FSaveOnDestroy; }
    // A program that must leave the file to another copy of itself saves nothing.
    void SetSaveOnDestroy(bool save) { FSaveOnDestroy = save; }

    // The window that receives the scheduler's and the worker's events.
    QPointer<QObject> NotifyHandle;

    // Reads one line of the file; false (nothing added) for a line that is not a task.
    bool AddFromLine(const QString& line);

private:
    // The reason of a failure, empty on success.
    QString Write();
    QStringList TaskLines() const;
    void NoteFileState();

    bool FSaveOnDestroy;
    bool FReportBadLines;  // the program's own store; the editor's copies keep quiet
    QString FFileName;
    platform::TTextEncoding FEncoding = platform::TTextEncoding::Utf8;
    std::vector<std::unique_ptr<TTask>> FTasks;
    QStringList FReadLines;  // the tasks' lines as read or last saved
    qint64 FFileSize = -1;
    QDateTime FFileTime;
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
