/*
 * The activity-log module publishes itself through an atomic pointer for its lifetime. A mutex
 * serialises WriteLog calls from several threads.
 */
#include "app/DataModule.h"

#include "platform/LogFiles.h"

namespace orvx::app {

std::atomic<TServicesData*> ServicesData{nullptr};

TServicesData::TServicesData() {
    ServicesData.store(this);
}

TServicesData::~TServicesData() {
    ServicesData.store(nullptr);
}

QString TServicesData::LogFolder() {
    return platform::ActivityLogFolder();
}

void TServicesData::WriteLog(const QString& text) {
    const std::lock_guard<std::mutex> guard(FLock);
    platform::WriteActivityLog(text);
}

}  // namespace orvx::app
