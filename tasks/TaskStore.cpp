/*
 * Reads, merges and writes the tasks file, and decides when a task is due. Load decodes the file,
 * parses each line with ParseLine and remembers the tasks' lines (FReadLines) and the file's size
 * and time. Write merges the tasks added and removed since then into the file as it is on disk at
 * that moment. Changed and ChangedOnDisk compare against that remembered state, so both Load and a
 * successful Write refresh it. TTaskStoreModule publishes its store through GlobalTaskStore while
 * it lives.
 */
#include "tasks/TaskStore.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"

using orvx::platform::TFileRead;

namespace orvx::tasks {

TTaskStore* GlobalTaskStore = nullptr;

namespace {

// The pattern allows only an optional minus and digits, so "+5" or " 5" fail; the ok flag of toInt
// then rejects values beyond int, such as "99999999999".
std::optional<int> ParsePharmId(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
    if (!pattern.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<QTime> ParseTime(const QString& text) {
    // Hours and minutes; seconds, as "HH:MM:SS" writes them, are ignored.
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9]{1,2}):([0-9]{1,2})(?::[0-5][0-9])?$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // One or two digits pass the pattern, so "7:5" gives 07:05, while "25:00" matches but makes an
    // invalid QTime and yields nullopt.
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt());
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

struct TParsedLine {
    int PharmId;
    QTime Time;
};

// A line of the tasks file: exactly two fields (a semicolon at the very end stays part of
// the last one), a decimal pharmacy id and a time of day.
std::optional<TParsedLine> ParseLine(const QString& line) {
    // For "12;02:30;" the split of "12;02:30" gives two fields, and the last becomes "02:30;",
    // which ParseTime rejects; for "5;" only one field remains, so the line is not a task either
    // way.
    const bool trailing = line.endsWith(QLatin1Char(';'));
    QStringList fields = (trailing ? line.chopped(1) : line).split(QLatin1Char(';'));
    if (trailing) {
        fields.last() += QLatin1Char(';');
    }
    if (fields.size() != 2) {
        return std::nullopt;
    }
    const auto pharmId = ParsePharmId(fields[0]);
    const auto time = ParseTime(fields[1]);
    if (!pharmId || !time) {
        return std::nullopt;
    }
    return TParsedLine{*pharmId, *time};
}

// A task's line as the file keeps it: "PharmID;hh:mm".
QString LineText(int pharmId, const QTime& time) {
    // Built through AsLine so a file line compares exactly with TaskLines: "7;7:5" on disk becomes
    // "7;07:05", the same text a loaded task produces.
    TTask task;
    task.PharmID = pharmId;
    task.TaskTime = time;
    return task.AsLine();
}

QStringList SplitLines(const QString& text) {
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    // "a\r\nb\r\n" splits into "a", "b" and ""; only that one trailing empty entry goes, and empty
    // lines inside the text stay.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();  // the end of the last line
    }
    return lines;
}

}  // namespace

// Milliseconds are kept, although only hours and minutes schedule the task.
TTask::TTask()
    : TaskTime(QTime::fromMSecsSinceStartOfDay(platform::Now().time().msecsSinceStartOfDay())) {}

bool TTask::IsDue() {
    const QTime now = platform::Now().time();
    const bool sameMinute = now.hour() == TaskTime.hour() && now.minute() == TaskTime.minute();
    // A task at 02:30 with the flag set tests false all through 02:30; the first test at another
    // minute clears the flag, so the next day's 02:30 is due again.
    if (sameMinute && IsPassedLastMinute) {
        return false;
    }
    IsPassedLastMinute = false;
    return sameMinute;
}

QString TTask::TimeText() const {
    return QStringLiteral("%1:%2")
        .arg(TaskTime.hour(), 2, 10, QLatin1Char('0'))
        .arg(TaskTime.minute(), 2, 10, QLatin1Char('0'));
}

QString TTask::AsLine() const {
    return QString::number(PharmID) + QLatin1Char(';') + TimeText();
}

void TTask::Assign(const TPersistent& source) {
    const auto* task = dynamic_cast<const TTask*>(&source);
    if (!task) {
        throw EError(QStringLiteral("Invalid assign operation on TTask!"));
    }
    IsPassedLastMinute = task->IsPassedLastMinute;
    TaskTime = task->TaskTime;
    PharmID = task->PharmID;
    PharmacyName = task->PharmacyName;
    VirtualHost = task->VirtualHost;
    Orvx2DataBasePath = task->Orvx2DataBasePath;
}

TTaskStore::TTaskStore(bool saveOnDestroy)
    : FSaveOnDestroy(saveOnDestroy),
      FReportBadLines(saveOnDestroy),
      FFileName(platform::ExeDir() + QStringLiteral("ocentral_repl_fixer_tasks.ini")) {
    Load();
}

TTaskStore::~TTaskStore() {
    // Changed compares ordered lines, so reordering the tasks alone also leads to a save here.
    if (FSaveOnDestroy && Changed()) {
        // The program is ending: a failure can only be told.
        if (const QString error = Write(); !error.isEmpty()) {
            platform::ReportSaveFailure(FFileName, error);
        }
    }
}

TTask& TTaskStore::Add() {
    FTasks.push_back(std::make_unique<TTask>());
    return *FTasks.back();
}

void TTaskStore::Clear() {
    FTasks.clear();
}

void TTaskStore::Delete(int index) {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("List index out of bounds");
    }
    FTasks.erase(FTasks.begin() + index);
}

void TTaskStore::Load() {
    TFileRead read = platform::ReadRegularFile(FFileName, kMaxFileSize);
    if (!read.Error.isEmpty()) {
        throw EError(QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, read.Error));
    }
    // A missing file is created empty; its read bytes are empty, so the store ends with no tasks.
    if (!read.Exists) {
        QFile file(FFileName);
        if (!file.open(QIODevice::WriteOnly)) {
            throw EError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, file.errorString()));
        }
    }
    // Tasks are cleared only after the read succeeded, so a failed Load throws with the previous
    // tasks still in place.
    Clear();
    const platform::TDecodedText decoded = platform::DecodeText(read.Bytes);
    FEncoding = decoded.Encoding;
    const QStringList lines = SplitLines(decoded.Text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Blank or whitespace-only lines are skipped silently; the reported line number counts
        // from 1.
        if (!AddFromLine(lines[i]) && FReportBadLines && !lines[i].trimmed().isEmpty()) {
            platform::WriteErrorLog(
                QStringLiteral("TMainForm"),
                QStringLiteral("Ред %1 на файла със задачите %2 не е задача и не се изпълнява "
                               "(остава във файла): %3")
                    .arg(i + 1)
                    .arg(FFileName, lines[i]));
        }
    }
    // The lines remembered are the normalized task lines, not the raw text, matching what Write
    // compares with.
    FReadLines = TaskLines();
    NoteFileState();
}

bool TTaskStore::AddFromLine(const QString& line) {
    const std::optional<TParsedLine> parsed = ParseLine(line);
    if (!parsed) {
        return false;
    }
    TTask& task = Add();
    task.TaskTime = parsed->Time;
    task.PharmID = parsed->PharmId;
    return true;
}

QStringList TTaskStore::TaskLines() const {
    QStringList lines;
    for (const auto& task : FTasks) {
        lines << task->AsLine();
    }
    return lines;
}

bool TTaskStore::Changed() const {
    return TaskLines() != FReadLines;
}

void TTaskStore::NoteFileState() {
    const QFileInfo info(FFileName);
    // -1 and a null time stand for a missing file, the same values ChangedOnDisk derives.
    FFileSize = info.exists() ? info.size() : -1;
    FFileTime = info.exists() ? info.lastModified() : QDateTime();
}

bool TTaskStore::ChangedOnDisk() const {
    const QFileInfo info(FFileName);
    return (info.exists() ? info.size() : -1) != FFileSize ||
           (info.exists() ? info.lastModified() : QDateTime()) != FFileTime;
}

void TTaskStore::Save() {
    if (const QString error = Write(); !error.isEmpty()) {
        throw EError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, error));
    }
}

QString TTaskStore::Write() {
    // The file as it is on disk now: what others wrote there stays; the tasks removed here
    // since it was read go, the tasks added here are appended.
    TFileRead read = platform::ReadRegularFile(FFileName, kMaxFileSize);
    if (!read.Error.isEmpty()) {
        return read.Error;
    }
    const platform::TDecodedText decoded = platform::DecodeText(read.Bytes);
    const QStringList current = TaskLines();
    // A multiset difference: read "1;02:00" twice and current "1;02:00", "3;04:00" give removed
    // "1;02:00" once and added "3;04:00".
    QStringList removed = FReadLines;
    QStringList added;
    for (const QString& line : current) {
        if (!removed.removeOne(line)) {
            added << line;
        }
    }
    QStringList lines;
    for (const QString& line : SplitLines(decoded.Text)) {
        const std::optional<TParsedLine> parsed = ParseLine(line);
        if (!parsed) {
            lines << line;  // not a task: kept as it is
        } else if (const QString task = LineText(parsed->PharmId, parsed->Time);
                   !removed.removeOne(task)) {
            lines << task;
        }
    }
    lines << added;
    QString text;
    for (const QString& line : lines) {
        text += line + QStringLiteral("\r\n");
    }
    // Back in the encoding the file was read in; no lines leave an empty file.
    const platform::TTextEncoding encoding = read.Exists ? decoded.Encoding : FEncoding;
    const QByteArray bytes = text.isEmpty()
                                 ? QByteArray()
                                 : platform::EncodeText(text, encoding).value_or(text.toUtf8());
    const QString error = platform::WriteFileReplacing(FFileName, bytes);
    if (error.isEmpty()) {
        // Only a successful write becomes the new baseline, so after a failure Changed stays true
        // and the destructor tries again.
        FReadLines = current;
        NoteFileState();
    }
    return error;
}

void TTaskStore::Assign(const TPersistent& source) {
    const auto* store = dynamic_cast<const TTaskStore*>(&source);
    if (!store) {
        throw EError(QStringLiteral("Invalid assign operation on TTaskStore!"));
    }
    // Without this guard Clear would destroy the source's tasks before they are copied.
    if (store == this) {
        return;
    }
    // FReadLines and the file state are not copied, so the copy's Changed still compares against
    // its own load.
    NotifyHandle = store->NotifyHandle;
    Clear();
    for (const auto& task : store->FTasks) {
        Add().Assign(*task);
    }
}

TTaskStoreModule::TTaskStoreModule() {
    // Set in the body, after FStore has loaded; if its Load throws, GlobalTaskStore stays null.
    GlobalTaskStore = &FStore;
}

TTaskStoreModule::~TTaskStoreModule() {
    GlobalTaskStore = nullptr;
}

}  // namespace orvx::tasks
