/*
 * Keeps one pharmacy's progress and log lines where a run's thread writes them and a display
 * thread reads them; every member takes the same mutex, so progress is replaced whole and lines
 * stay in order. OpenerOnThreadOf wraps an opener so that a call from another thread runs on the
 * context's thread and carries back the result or the exception.
 */
#include "replication/PharmacyRunView.h"

#include <QThread>

namespace orvx::replication {

void TPharmacyRunView::ShowProgress(const QString& caption, qint64 rowsDone, qint64 rowTotal,
                                    qint64 tableIndex, qint64 tableCount) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FProgress = {caption, rowsDone, rowTotal, tableIndex, tableCount};
}

void TPharmacyRunView::AddLogLine(const QString& text) {
    const std::lock_guard<std::mutex> lock(FMutex);
    FLines << text;
}

TPharmacyRunView::TProgress TPharmacyRunView::Progress() const {
    const std::lock_guard<std::mutex> lock(FMutex);
    return FProgress;
}

QStringList TPharmacyRunView::TakeLines() {
    const std::lock_guard<std::mutex> lock(FMutex);
    // The lines collected so far are returned and an empty list put in their place under one lock,
    // so no line is taken twice or lost between calls.
    return std::exchange(FLines, {});
}

QString PharmacyProgressText(int pharmId, const TPharmacyRunView::TProgress& progress) {
    return QStringLiteral("Аптека %1: %2 %3%")
        .arg(pharmId)
        .arg(progress.Caption)
        .arg(ProgressPercent(progress.RowsDone, progress.RowTotal));
}

TPharmacyOpener OpenerOnThreadOf(QObject* context, TPharmacyOpener opener) {
    return [context, opener = std::move(opener)](const QString& host, const QString& folder) {
        // On the context's own thread a blocking queued call would wait on itself, so the opener
        // runs directly.
        if (QThread::currentThread() == context->thread()) {
            return opener(host, folder);
        }
        std::unique_ptr<db::TFBDM> pharmacy;
        std::exception_ptr failure;
        // The blocking connection holds this thread until the lambda has run, which keeps the
        // captured locals alive; an exception crosses back through exception_ptr.
        QMetaObject::invokeMethod(
            context,
            [&] {
                try {
                    pharmacy = opener(host, folder);
                } catch (...) {
                    failure = std::current_exception();
                }
            },
            Qt::BlockingQueuedConnection);
        if (failure) {
            std::rethrow_exception(failure);
        }
        return pharmacy;
    };
}

}  // namespace orvx::replication
