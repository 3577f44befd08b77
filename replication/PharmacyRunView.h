#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <mutex>

#include "replication/PharmacyRun.h"
#include "replication/ReplicationView.h"

namespace orvx::replication {

// The view of one pharmacy's run among several at once, on a thread of its own: its lines
// are kept, whole and in order, until the run has ended, and its progress is read by the
// thread that shows every running pharmacy. Safe across threads.
class TPharmacyRunView : public IReplicationView {
public:
    struct TProgress {
        QString Caption;
        qint64 RowsDone = 0;
        qint64 RowTotal = 0;
        qint64 TableIndex = 0;
        qint64 TableCount = 0;
    };

    void ShowProgress(const QString& caption, qint64 rowsDone, qint64 rowTotal, qint64 tableIndex,
                      qint64 tableCount) override;
    void AddLogLine(const QString& text) override;
    void ClearLog() override {}
    void ShowReplTables(const QStringList&) override {}

    TProgress Progress() const;
    // The lines added since the last call.
    QStringList TakeLines();

private:
    mutable std::mutex FMutex;
    TProgress FProgress;
    QStringList FLines;
};

// "Аптека 3: ТАБЛИЦА 45%": one running pharmacy's progress.
QString PharmacyProgressText(int pharmId, const TPharmacyRunView::TProgress& progress);

// An opener that runs `opener` on the thread of `context` (which must keep serving its
// events) whenever it is called from another thread: the openers record the address in the
// configuration, which belongs to the main thread.
TPharmacyOpener OpenerOnThreadOf(QObject* context, TPharmacyOpener opener);

}  // namespace orvx::replication
