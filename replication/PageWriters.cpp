/*
 * Splits a table copy into a reading side and a writing side. TPageReader cuts the open pharmacy
 * query into pages, either on demand or on its own thread through a queue of two pages.
 * TAlternatingWriters gives even pages to the caller's writer and odd pages to a second writer
 * thread. Both writers commit through one TCommitOrder, so commits follow page order. A commit
 * that waits for its turn longer than kTurnPatience is rolled back, and the page is written again
 * after the earlier page is in.
 */
#include "replication/PageWriters.h"

#include <QElapsedTimer>

namespace orvx::replication {

namespace {

// How long a page's commit waits for the page before it while holding its locks; after
// that it lets them go and is written again once the earlier page is in (that page may be
// the one waiting for them).
constexpr std::chrono::milliseconds kTurnPatience(250);

}  // namespace

TPageReader::TPageReader(db::TFBQuery& query, const TCentralTableWriter& texts, int idIndex,
                         int pageSize, qsizetype pageChars, bool ahead, TChangedRows* changedRows)
    : FQuery(query),
      FTexts(texts),
      FIdIndex(idIndex),
      FPageSize(pageSize),
      FPageChars(pageChars),
      FChangedRows(changedRows) {
    if (ahead) {
        // At most two read pages wait. The queue is in place before the thread starts, because the
        // thread pushes into it at once.
        FAhead.emplace(2);
        FThread = std::jthread([this] { ReadAhead(); });
    }
}

TPageReader::~TPageReader() {
    // Cancelling first wakes a reader blocked in Push on a full queue. Without it, the jthread's
    // join when members are destroyed could wait forever.
    if (FAhead) {
        FAhead->Cancel();
    }
}

std::optional<TReadPage> TPageReader::Next() {
    return FAhead ? FAhead->Pop() : ReadPage();
}

std::optional<TReadPage> TPageReader::ReadPage() {
    if (FQuery.Eof()) {
        return std::nullopt;
    }
    TReadPage page;
    // A nonzero FRowsLeft means the previous call cut its page for size, and this call reads the
    // rest. For example, with pageSize 500 and a cut after 120 rows, 380 remain, and the next part
    // comes with StartsPage false.
    page.StartsPage = FRowsLeft == 0;
    if (page.StartsPage) {
        FRowsLeft = FPageSize;
    }
    page.Rows.reserve(static_cast<std::size_t>(FRowsLeft));
    QElapsedTimer clock;
    qsizetype chars = 0;
    while (FRowsLeft > 0 && !FQuery.Eof()) {
        --FRowsLeft;
        TReadRow& row = page.Rows.emplace_back();
        if (FIdIndex >= 0) {
            row.Id = FQuery.Value(FIdIndex);
        }
        clock.start();
        // Unchanged rows get no texts. Only a row that can travel is passed to Hold.
        if (FChangedRows && FChangedRows->Equal(FQuery)) {
            row.Unchanged = true;
        } else {
            row.Texts = FTexts.Texts(FQuery);
            if (FChangedRows && row.Texts.Uncarriable.isEmpty()) {
                FChangedRows->Hold();
            }
        }
        page.TextNs += clock.nsecsElapsed();
        clock.start();
        FQuery.Next();
        page.FetchNs += clock.nsecsElapsed();
        chars += row.Texts.Values.size();
        // The check comes after the row is added, so every part holds at least one row even when a
        // single value exceeds FPageChars.
        if (chars >= FPageChars) {
            break;  // the rest of the page follows in a part of its own
        }
    }
    // At the end of the query, no remainder is carried into a later call.
    if (FQuery.Eof()) {
        FRowsLeft = 0;
    }
    return page;
}

void TPageReader::ReadAhead() {
    try {
        while (std::optional<TReadPage> page = ReadPage()) {
            // A false push means the writer cancelled, so the reader stops without closing the
            // queue.
            if (!FAhead->Push(std::move(*page))) {
                return;
            }
        }
        FAhead->Close();
    } catch (...) {
        // The writer receives this failure only after it has popped the pages pushed before it.
        FAhead->Fail(std::current_exception());
    }
}

void TCommitOrder::Check(qint64 page) const {
    // The true flag marks the decline as caused by an earlier failure, so WriteInTurn does not
    // retry.
    if (FFirstFailed < page) {
        throw ECommitDeclined(QStringLiteral("An earlier page failed"), true);
    }
}

void TCommitOrder::AwaitTurn(qint64 page, std::chrono::milliseconds patience) {
    std::unique_lock lock(FMutex);
    // Page 3 waits until FWritten reaches 2. A failure of page 2 or earlier also ends the wait,
    // and Check then raises. A timeout raises with false, which means the page is rolled back and
    // retried.
    if (!FChanged.wait_for(lock, patience, [&] { return !Waiting(page); })) {
        throw ECommitDeclined(QStringLiteral("The earlier page is not written yet"), false);
    }
    Check(page);
}

void TCommitOrder::AwaitTurn(qint64 page) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return !Waiting(page); });
    Check(page);
}

void TCommitOrder::Written(qint64 page) {
    const std::lock_guard lock(FMutex);
    // Max keeps FWritten from moving backwards.
    FWritten = std::max(FWritten, page);
    FChanged.notify_all();
}

void TCommitOrder::Failed(qint64 page) {
    const std::lock_guard lock(FMutex);
    FFirstFailed = std::min(FFirstFailed, page);
    FChanged.notify_all();
}

void WriteInTurn(TCentralTableWriter& writer, TCommitOrder& order, qint64 page,
                 const std::vector<TRowTexts>& rows, bool rowPath) {
    // The hook runs while the transaction holds its locks, which is why its wait is bounded.
    writer.SetBeforeCommit([&order, page] { order.AwaitTurn(page, kTurnPatience); });
    try {
        for (;;) {
            try {
                if (rowPath) {
                    writer.WriteRows(rows);
                } else {
                    writer.WritePage(rows);
                }
                break;
            } catch (const ECommitDeclined& e) {
                if (e.EarlierFailed()) {
                    throw;
                }
                // Rolled back: written again once the earlier page is in.
                order.AwaitTurn(page);
            }
        }
    } catch (...) {
        // The hook is cleared on every exit because it captures `order` by reference, and the
        // writer outlives this call.
        writer.SetBeforeCommit({});
        order.Failed(page);
        throw;
    }
    writer.SetBeforeCommit({});
    order.Written(page);
}

TAlternatingWriters::TAlternatingWriters(TCentralTableWriter& first, TCentralTableWriter* second,
                                         bool rowPath)
    : FFirst(first), FSecond(second), FRowPath(rowPath) {
    if (!FSecond) {
        return;
    }
    FThread = std::jthread([this] {
        for (;;) {
            std::vector<TRowTexts> rows;
            qint64 page = 0;
            {
                std::unique_lock lock(FMutex);
                // When closing, a page already handed over is still written before the thread
                // returns.
                FChanged.wait(lock, [this] { return FSecondRows || FClosing; });
                if (!FSecondRows) {
                    return;
                }
                rows = std::move(*FSecondRows);
                FSecondRows.reset();
                page = FSecondPage;
            }
            std::exception_ptr error;
            try {
                WriteInTurn(*FSecond, FOrder, page, rows, FRowPath);
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard lock(FMutex);
            // Rows are counted only for a page that was written without error.
            FSecondBusy = false;
            FSecondError = error;
            if (!error) {
                FSecondWritten += static_cast<qint64>(rows.size());
            }
            FChanged.notify_all();
        }
    });
}

TAlternatingWriters::~TAlternatingWriters() {
    {
        const std::lock_guard lock(FMutex);
        FClosing = true;
        FChanged.notify_all();
    }
    if (FThread.joinable()) {
        FThread.join();  // the page it holds is written (or fails) first
    }
}

std::exception_ptr TAlternatingWriters::AwaitSecond() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [this] { return !FSecondBusy; });
    // The second writer's rows are folded in, and its error is taken once.
    FWrittenRows += FSecondWritten;
    FSecondWritten = 0;
    return std::exchange(FSecondError, nullptr);
}

void TAlternatingWriters::Write(std::vector<TRowTexts> rows) {
    if (rows.empty()) {
        return;
    }
    const qint64 page = FNextPage++;
    // For example, pages 0 and 2 go to the first writer, and pages 1 and 3 go to the second. Page
    // 3 waits until page 1 is done and raises page 1's failure first, so at most one page is ever
    // handed over.
    if (FSecond && page % 2 == 1) {
        if (const std::exception_ptr earlier = AwaitSecond()) {
            std::rethrow_exception(earlier);
        }
        const std::lock_guard lock(FMutex);
        FSecondRows = std::move(rows);
        FSecondPage = page;
        FSecondBusy = true;
        FChanged.notify_all();
        return;
    }
    try {
        WriteInTurn(FFirst, FOrder, page, rows, FRowPath);
    } catch (...) {
        // The second writer's page came before this one: its failure is the one to report.
        if (const std::exception_ptr earlier = AwaitSecond()) {
            std::rethrow_exception(earlier);
        }
        throw;
    }
    FWrittenRows += static_cast<qint64>(rows.size());
}

void TAlternatingWriters::Finish() {
    Settle();
}

void TAlternatingWriters::Settle() {
    if (const std::exception_ptr earlier = AwaitSecond()) {
        std::rethrow_exception(earlier);
    }
}

qint64 TAlternatingWriters::TakeWrittenRows() {
    // Does not wait: a page the second writer still holds is not counted yet.
    std::unique_lock lock(FMutex);
    FWrittenRows += FSecondWritten;
    FSecondWritten = 0;
    return std::exchange(FWrittenRows, 0);
}

}  // namespace orvx::replication
