#pragma once

#include <QString>
#include <atomic>
#include <mutex>

namespace orvx::app {

// The log data module: the daily activity log in "Log/" beside the executable (or beside
// the executable itself when that folder cannot be made). One instance, created by the
// entry right after the main window; the exception logger writes only while it exists.
class TServicesData {
public:
    TServicesData();
    ~TServicesData();
    TServicesData(const TServicesData&) = delete;
    TServicesData& operator=(const TServicesData&) = delete;

    // Appends "stamp text" CR LF; file system errors are swallowed.
    void WriteLog(const QString& text);

    // The folder the activity log goes to now, with a trailing separator.
    static QString LogFolder();

private:
    std::mutex FLock;
};

// The program-wide log data module; null before it is created and after it is gone.
extern std::atomic<TServicesData*> ServicesData;

}  // namespace orvx::app
