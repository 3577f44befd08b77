#include "tasks/TaskStore.h"

#include <QFile>
#include <QRegularExpression>

#include "platform/Clock.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

using orvx::platform::TFileRead;

namespace orvx::tasks {

TTaskStore* GlobalTaskStore = nullptr;

namespace {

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
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,2}):([0-9]{1,2})$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QTime time(match.captured(1).toInt(), match.captured(2).toInt());
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

}  // namespace

TTask::TTask()
    : TaskTime(QTime::fromMSecsSinceStartOfDay(platform::Now().time().msecsSinceStartOfDay())) {}

bool TTask::IsDue() {
    const QTime now = platform::Now().time();
    const bool sameMinute = now.hour() == TaskTime.hour() && now.minute() == TaskTime.minute();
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
      FFileName(platform::ExeDir() + QStringLiteral("ocentral_repl_fixer_tasks.ini")) {
    Load();
}

TTaskStore::~TTaskStore() {
    if (FSaveOnDestroy) {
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
    if (!read.Exists) {
        QFile file(FFileName);
        if (!file.open(QIODevice::WriteOnly)) {
            throw EError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(FFileName, file.errorString()));
        }
    }
    Clear();
    const platform::TDecodedText decoded = platform::DecodeText(read.Bytes);
    FEncoding = decoded.Encoding;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = decoded.Text.split(lineEnd);
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();  // the end of the last line
    }
    for (const QString& line : lines) {
        AddFromLine(line);
    }
}

void TTaskStore::AddFromLine(const QString& line) {
    // A semicolon at the very end stays part of the last field.
    const bool trailing = line.endsWith(QLatin1Char(';'));
    QStringList fields = (trailing ? line.chopped(1) : line).split(QLatin1Char(';'));
    if (trailing) {
        fields.last() += QLatin1Char(';');
    }
    if (fields.size() != 2) {
        return;
    }
    const auto pharmId = ParsePharmId(fields[0]);
    const auto time = ParseTime(fields[1]);
    if (!pharmId || !time) {
        return;
    }
    TTask& task = Add();
    task.TaskTime = *time;
    task.PharmID = *pharmId;
}

void TTaskStore::Save() const {
    if (const QString error = Write(); !error.isEmpty()) {
        throw EError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, error));
    }
}

QString TTaskStore::Write() const {
    QString text;
    for (const auto& task : FTasks) {
        text += task->AsLine() + QStringLiteral("\r\n");
    }
    // Back in the encoding the file was read in (the lines are plain ASCII); a store
    // without tasks leaves an empty file.
    const QByteArray bytes = text.isEmpty()
                                 ? QByteArray()
                                 : platform::EncodeText(text, FEncoding).value_or(text.toUtf8());
    return platform::WriteFileReplacing(FFileName, bytes);
}

void TTaskStore::Assign(const TPersistent& source) {
    const auto* store = dynamic_cast<const TTaskStore*>(&source);
    if (!store) {
        throw EError(QStringLiteral("Invalid assign operation on TTaskStore!"));
    }
    if (store == this) {
        return;
    }
    NotifyHandle = store->NotifyHandle;
    Clear();
    for (const auto& task : store->FTasks) {
        Add().Assign(*task);
    }
}

TTaskStoreModule::TTaskStoreModule() {
    GlobalTaskStore = &FStore;
}

TTaskStoreModule::~TTaskStoreModule() {
    GlobalTaskStore = nullptr;
}

}  // namespace orvx::tasks
