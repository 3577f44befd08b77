#include "app/DataModule.h"

#include <QDir>

#include "platform/Clock.h"
#include "platform/DateTimeText.h"
#include "platform/LogFiles.h"
#include "platform/Paths.h"

namespace orvx::app {

std::atomic<TServicesData*> ServicesData{nullptr};

TServicesData::TServicesData() {
    ServicesData.store(this);
}

TServicesData::~TServicesData() {
    ServicesData.store(nullptr);
}

QString TServicesData::LogFolder() {
    const QString folder = platform::ExeDir() + QStringLiteral("Log/");
    return platform::ForceDirectories(folder) ? folder : platform::ExeDir();
}

void TServicesData::WriteLog(const QString& text) {
    // Folder and name afresh for every entry, so that the file changes at midnight.
    const QDateTime now = platform::Now();
    const QString fileName = LogFolder() + platform::DailyLogFileName(now.date());
    const QString entry = platform::DateTimeText(now) + QLatin1Char(' ') + text + "\r\n";
    const std::lock_guard<std::mutex> guard(FLock);
    platform::AppendToFile(fileName, entry.toUtf8());
}

}  // namespace orvx::app
