#pragma once

#include <QVariant>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "db/FBQuery.h"
#include "replication/CentralTableWriter.h"
#include "replication/ContentComparison.h"
#include "replication/PageQueue.h"

namespace orvx::replication {

// A pharmacy row as read, with its value texts built.
struct TReadRow {
    TRowTexts Texts;         // Uncarriable set for a row that cannot travel
    QVariant Id;             // with an ID column
    bool Unchanged = false;  // equal to its central copy (only the rows that differ are
                             // written): no texts
};

// Rows read from a pharmacy table, in the order read.
struct TReadPage {
    std::vector<TReadRow> Rows;
    // False for the rest of a page that was cut for the size of its values: the writer's
    // per-page work (the claim, the page hook) was done for its first part.
    bool StartsPage = true;
    qint64 FetchNs = 0;  // the fetches
    qint64 TextNs = 0;   // the value texts
};

// Reads an open table query in pages of `pageSize` rows; a page whose value texts reach
// `pageChars` characters is cut there (the rest follows with StartsPage false), so that large
// values keep memory bounded. Ahead: on a thread of its own, at most two pages ahead of the
// one being written, so that the pharmacy is read while the central server writes; the query
// is then the reader's alone until the reader is destroyed, its columns (Fields) excepted.
// Otherwise each page is read when asked for, and with changedRows the rows equal to their
// central copy come Unchanged.
class TPageReader {
public:
    TPageReader(db::TFBQuery& query, const TCentralTableWriter& texts, int idIndex, int pageSize,
                qsizetype pageChars, bool ahead, TChangedRows* changedRows = nullptr);
    // Stops the reading where it is.
    ~TPageReader();
    TPageReader(const TPageReader&) = delete;
    TPageReader& operator=(const TPageReader&) = delete;

    // The next page; nullopt after the last. Raises the reading's failure after the pages
    // read before it.
    std::optional<TReadPage> Next();

private:
    // The next page, or its first part; nullopt at the end.
    std::optional<TReadPage> ReadPage();
    void ReadAhead();

    db::TFBQuery& FQuery;
    const TCentralTableWriter& FTexts;
    const int FIdIndex;
    const int FPageSize;
    const qsizetype FPageChars;
    TChangedRows* const FChangedRows;
    int FRowsLeft = 0;  // of the page that was cut
    std::optional<TPageQueue<TReadPage>> FAhead;
    std::jthread FThread;  // last: starts once the rest is in place
};

// The order in which the pages of one table, numbered from 0, become written for good: a
// page commits only after every page before it was written, and never after one of them
// failed. So two connections writing alternate pages end where one writing them in turn
// would: the rows of the pages before the first failure, and the rows before the rejected
// one in that page.
class TCommitOrder {
public:
    // Before a commit of the page: returns once every earlier page is written. Raises
    // ECommitDeclined when an earlier page failed, or when `patience` passed first (then
    // the transaction holds its locks no longer: the earlier page may be waiting for them).
    void AwaitTurn(qint64 page, std::chrono::milliseconds patience);
    // The same without a limit.
    void AwaitTurn(qint64 page);
    void Written(qint64 page);
    void Failed(qint64 page);

private:
    bool Waiting(qint64 page) const { return FWritten < page - 1 && FFirstFailed >= page; }
    void Check(qint64 page) const;

    std::mutex FMutex;
    std::condition_variable FChanged;
    qint64 FWritten = -1;  // every page up to this one is written
    qint64 FFirstFailed = std::numeric_limits<qint64>::max();
};

// Writes one page in its turn (see TCommitOrder): a commit that waited too long is rolled
// back and the page written again after the earlier one; the outcome is recorded in the
// order. Raises the page's failure, or ECommitDeclined when an earlier page failed.
void WriteInTurn(TCentralTableWriter& writer, TCommitOrder& order, qint64 page,
                 const std::vector<TRowTexts>& rows, bool rowPath = false);

// A keyed table's pages written by two central connections taking turns: the caller's writer
// writes the even pages on the caller's thread while a second writer, on a thread and a
// connection of its own, writes the odd ones. Each page stays its own transaction (with its
// row-by-row replay when it fails) and pages commit in their order. The IDs of two pages are
// disjoint, so their deletes cannot touch each other's rows.
class TAlternatingWriters {
public:
    // second: the second connection's writer of the same table; null writes every page
    // with first.
    // rowPath: every row its own transaction (TCentralTableWriter::WriteRows).
    TAlternatingWriters(TCentralTableWriter& first, TCentralTableWriter* second, bool rowPath);
    // Waits for the second writer's page.
    ~TAlternatingWriters();
    TAlternatingWriters(const TAlternatingWriters&) = delete;
    TAlternatingWriters& operator=(const TAlternatingWriters&) = delete;

    // Writes the page, or hands it to the second writer and returns. Raises the first
    // failure in page order: the second writer's earlier page's before this page's own.
    void Write(std::vector<TRowTexts> rows);
    // Waits for every page; raises as Write.
    void Finish();
    // After a failure outside the writes (a stop, a refused claim): waits for the page the
    // second writer holds and raises its failure, which came first; returns when it was
    // written.
    void Settle();
    // The rows of the pages written for good since the last call.
    qint64 TakeWrittenRows();

private:
    // Waits for the second writer's page; its failure (null when written or none).
    std::exception_ptr AwaitSecond();

    TCentralTableWriter& FFirst;
    TCentralTableWriter* FSecond;
    const bool FRowPath;
    TCommitOrder FOrder;
    qint64 FNextPage = 0;
    qint64 FWrittenRows = 0;

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::optional<std::vector<TRowTexts>> FSecondRows;  // handed over, not yet written
    qint64 FSecondPage = 0;
    bool FSecondBusy = false;
    bool FClosing = false;
    std::exception_ptr FSecondError;
    qint64 FSecondWritten = 0;  // rows of its pages written since taken
    std::jthread FThread;       // last: starts once the rest is in place
};

}  // namespace orvx::replication
