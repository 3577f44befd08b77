#pragma once

#include <QString>
#include <QStringList>

namespace orvx::replication {

// Where the replication engine reports: the main window, the headless command and tests
// implement it.
class IReplicationView {
public:
    virtual ~IReplicationView() = default;
    // The table bar at RowsDone / RowTotal, the overall bar at TableIndex / TableCount (both
    // 0..100, truncated), the table label at Caption; a window also processes its pending
    // messages here, so that it stays alive during a run.
    virtual void ShowProgress(const QString& caption, qint64 rowsDone, qint64 rowTotal,
                              qint64 tableIndex, qint64 tableCount) = 0;
    // One line of the run's log pane.
    virtual void AddLogLine(const QString& text) = 0;
    // Empties the log pane at the start of a run.
    virtual void ClearLog() = 0;
    // The tables of the current run.
    virtual void ShowReplTables(const QStringList& tables) = 0;
};

// The bar position of done / total: 0..100, truncated toward zero. A total of 0 with rows
// done shows a full bar.
int ProgressPercent(qint64 done, qint64 total);

}  // namespace orvx::replication
