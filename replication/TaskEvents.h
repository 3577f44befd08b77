#pragma once

#include <QEvent>
#include <QString>

namespace orvx::replication {

// The scheduler's two posted messages to itself: a worker was launched (no data), and a
// worker's outcome.
inline constexpr QEvent::Type WM_TASK_STARTED = static_cast<QEvent::Type>(0x0521);
inline constexpr QEvent::Type WM_TASK_FINISHED = static_cast<QEvent::Type>(0x0522);

// The outcome codes of a scheduled run (the WParam of WM_TASK_FINISHED).
enum TTaskResult {
    kTaskSucceeded = 0,     // the table loop ran to its end
    kTaskNoPharmacyDb = 1,  // the pharmacy database did not open; text: its error
    kTaskFailed = 2,        // an error ended the run; text: its message
    kTaskNoCentralDb = 3,   // the central database did not open
};

// WM_TASK_FINISHED: the outcome code and the worker's error text, the rows it copied and
// whether the failure lay outside the pharmacy's data (a server that could not be reached
// or was lost, another run holding the pharmacy), so that a later try may succeed. The
// event carries its own copy of the text, so it stays valid whatever becomes of the worker.
class TTaskFinishedEvent : public QEvent {
public:
    TTaskFinishedEvent(int resultCode, const QString& resultText, qint64 rows = 0,
                       bool retryable = false)
        : QEvent(WM_TASK_FINISHED),
          WParam(resultCode),
          Text(resultText),
          Rows(rows),
          Retryable(retryable) {}

    const int WParam;
    const QString Text;
    const qint64 Rows;
    const bool Retryable;
};

}  // namespace orvx::replication
