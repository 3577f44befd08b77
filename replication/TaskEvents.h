#pragma once

#include <QEvent>
#include <QString>

namespace orvx::replication {

// The scheduler's two posted messages to the window that GlobalTaskStore's NotifyHandle
// names: a worker was launched (no data), and a worker's outcome.
inline constexpr QEvent::Type WM_TASK_STARTED = static_cast<QEvent::Type>(0x0521);
inline constexpr QEvent::Type WM_TASK_FINISHED = static_cast<QEvent::Type>(0x0522);

// The outcome codes of a scheduled run (the WParam of WM_TASK_FINISHED).
enum TTaskResult {
    kTaskSucceeded = 0,     // the table loop ran to its end
    kTaskNoPharmacyDb = 1,  // the pharmacy database did not open; text: its error
    kTaskFailed = 2,        // an error ended the run; text: its message
    kTaskNoCentralDb = 3,   // the central database did not open
};

// WM_TASK_FINISHED: the outcome code and the worker's error text. The event carries its own
// copy of the text, so it stays valid whatever becomes of the worker.
class TTaskFinishedEvent : public QEvent {
public:
    TTaskFinishedEvent(int resultCode, const QString& resultText)
        : QEvent(WM_TASK_FINISHED), WParam(resultCode), Text(resultText) {}

    const int WParam;
    const QString Text;
};

}  // namespace orvx::replication
