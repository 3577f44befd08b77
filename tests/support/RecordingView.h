#pragma once

#include <QStringList>
#include <functional>
#include <vector>

#include "replication/ReplicationView.h"

namespace orvx::test {

// Remembers what the replication engine reported.
class TRecordingView : public replication::IReplicationView {
public:
    struct TProgress {
        QString caption;
        qint64 rowsDone, rowTotal, tableIndex, tableCount;
    };

    void ShowProgress(const QString& caption, qint64 rowsDone, qint64 rowTotal, qint64 tableIndex,
                      qint64 tableCount) override {
        Progress.push_back({caption, rowsDone, rowTotal, tableIndex, tableCount});
        if (OnProgress) {
            OnProgress(Progress.back());
        }
    }
    void AddLogLine(const QString& text) override { Lines << text; }
    void ClearLog() override { Lines.clear(); }
    void ShowReplTables(const QStringList& tables) override { Tables = tables; }

    QStringList Lines;
    QStringList Tables;
    std::vector<TProgress> Progress;
    // Called at every progress report: a test acts in the middle of a run here.
    std::function<void(const TProgress&)> OnProgress;
};

}  // namespace orvx::test
