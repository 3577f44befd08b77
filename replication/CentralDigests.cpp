/*
 * Runs the central digest reader on its own thread and serves lookups from the calling thread.
 * Read opens its own central connection and, by key kind, fills the text hash, the plain digest
 * list, or ascending blocks of integer rows that Publish hands over under FLock. TakeInteger waits
 * only until rows past its ID have arrived; the other lookups and Untaken wait until the reader is
 * done, running FWaiting on each 50 ms timeout. Lookups mark central rows as taken, and Untaken
 * later counts and names the rest.
 */
#include "replication/CentralDigests.h"

#include <algorithm>

#include "platform/Errors.h"

namespace orvx::replication {
namespace {

// Rows per published block. A full block is published at once, so lookups need not wait for the
// whole table.
constexpr std::size_t kBlockRows = 8192;
// Rows of the first part read along the ID's index, and of the largest.
constexpr int kFirstPart = 8192;
// Part limits double from kFirstPart up to this cap: 8192, 16384, 32768, 65536, then 131072 for
// every further part.
constexpr int kLargestPart = 131072;
constexpr auto kWaitStep = std::chrono::milliseconds(50);

}  // namespace

// The thread starts in the body, after every member initialiser has run; the statement is moved
// into the thread's lambda.
TCentralDigests::TCentralDigests(const db::TCentralSettings& settings, TStatement statement,
                                 TDigestKey key, bool inParts, TWaiting waiting)
    : FSettings(settings), FKey(key), FWaiting(std::move(waiting)) {
    FReader = std::thread(
        [this, statement = std::move(statement), inParts] { Read(statement, inParts); });
}

TCentralDigests::~TCentralDigests() {
    // The reader checks FStop at each row, so it takes no further rows before join returns.
    FStop = true;
    FReader.join();
}

void TCentralDigests::ReadIntegers(db::TDMBase& central, const TStatement& statement,
                                   bool inParts) {
    auto block = std::make_unique<TBlock>();
    block->reserve(kBlockRows);
    bool any = false;
    qint64 last = 0;
    int rows = 0;
    // Column 0 nonzero routes a row to FNullDigests, column 1 is the ID and column 2 the digest,
    // cut to 32 bits. The lambda returns false once FStop is set.
    const auto take = [&](const qint64* row, const bool*) {
        if (FStop) {
            return false;
        }
        ++rows;
        const auto digest = static_cast<quint32>(row[2]);
        if (row[0] != 0) {
            FNullDigests.push_back(digest);  // NULLs come first
            return true;
        }
        // Blocks are binary-searched by ID, so reading fails here rather than let a descending ID
        // break the lookups.
        if (any && row[1] < last) {
            throw EError(
                QStringLiteral("Централният сървър не подреди редовете по ID; сравнението спира."));
        }
        any = true;
        last = row[1];
        block->push_back({row[1], digest, false});
        // Full blocks are published as they fill, so no block holds more than kBlockRows rows and
        // no published block is empty.
        if (block->size() == kBlockRows) {
            Publish(std::move(block));
            block = std::make_unique<TBlock>();
            block->reserve(kBlockRows);
        }
        return true;
    };
    if (!inParts) {
        central.SelectIntegerRows(statement(nullptr), 3, take);
    } else {
        // A first statement, built from a chunk whose first member is true with no After and a
        // limit of 0, is read once before the ID parts. Its rows pass through the same callback.
        TDigestChunk chunk{true, std::nullopt, 0};
        central.SelectIntegerRows(statement(&chunk), 3, take);
        for (chunk = {false, std::nullopt, kFirstPart}; !FStop;
             chunk.Limit = std::min(chunk.Limit * 2, kLargestPart)) {
            // rows counts this part only, including rows routed to FNullDigests, for the end test
            // below.
            rows = 0;
            central.SelectIntegerRows(statement(&chunk), 3, take);
            // Each part's tail is published even when short, so lookups see it before the next,
            // larger part is read.
            if (!block->empty()) {
                Publish(std::move(block));
                block = std::make_unique<TBlock>();
                block->reserve(kBlockRows);
            }
            // A part with fewer rows than its limit was the last. Example: full parts of 8192 and
            // 16384 rows, then 5000 of 32768, ends the loop.
            if (rows < chunk.Limit) {
                break;
            }
            chunk.After = last;
        }
    }
    if (!block->empty()) {
        Publish(std::move(block));
    }
}

void TCentralDigests::Read(const TStatement& statement, bool inParts) {
    QString error;
    try {
        db::TDMBase central(&FSettings);
        if (!central.Connected()) {
            throw EDatabaseError(central.LastConnError());
        }
        switch (FKey) {
            case TDigestKey::IntegerId:
                ReadIntegers(central, statement, inParts);
                break;
            case TDigestKey::TextId: {
                const auto query = central.OpenQuery(statement(nullptr));
                for (; !query->Eof() && !FStop; query->Next()) {
                    const auto digest = static_cast<quint32>(query->Value(1).toLongLong());
                    if (query->IsNull(0)) {
                        FNullDigests.push_back(digest);
                        continue;
                    }
                    TTextRows& rows = FTextRows[query->Value(0).toByteArray()];
                    if (rows.Rows++ == 0) {
                        rows.Digest = digest;
                    }
                }
                break;
            }
            case TDigestKey::None:
                central.SelectIntegerRows(statement(nullptr), 1,
                                          [&](const qint64* row, const bool*) {
                                              FDigests.push_back(static_cast<quint32>(row[0]));
                                              return !FStop;
                                          });
                break;
        }
    } catch (const std::exception& e) {
        // The error is kept as text and rethrown on the lookup side, since an exception cannot
        // cross from the reader thread.
        error = ExceptionMessage(e);
    }
    {
        const std::lock_guard<std::mutex> guard(FLock);
        // FDone is set after a failure too, so waiting lookups wake up and see FError.
        FDone = true;
        FError = error;
    }
    FChanged.notify_all();
}

void TCentralDigests::Publish(std::unique_ptr<TBlock> block) {
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FPublished.push_back(std::move(block));
    }
    FChanged.notify_all();
}

void TCentralDigests::WaitBeyond(qint64 id) {
    // Fast path without the lock: these members belong to this side only.
    if (FAllLoaded || (FAnyLoaded && FLoadedMax > id)) {
        return;
    }
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        // Take what has been published meanwhile.
        for (std::size_t i = FBlocks.size(); i < FPublished.size(); ++i) {
            FBlocks.push_back(FPublished[i].get());
        }
        if (!FBlocks.empty()) {
            FAnyLoaded = true;
            FLoadedMax = FBlocks.back()->back().Id;
        }
        if (FDone) {
            if (!FError.isEmpty()) {
                throw EDatabaseError(FError);
            }
            FAllLoaded = true;
            return;
        }
        // Strictly greater: when the last loaded ID equals the wanted one, more rows of that ID
        // may still be in the next block.
        if (FAnyLoaded && FLoadedMax > id) {
            return;
        }
        // The lock is released around FWaiting so the reader can publish while the callback runs.
        if (FChanged.wait_for(lock, kWaitStep) == std::cv_status::timeout && FWaiting) {
            lock.unlock();
            FWaiting();
            lock.lock();
        }
    }
}

void TCentralDigests::WaitAll() {
    if (FKey == TDigestKey::IntegerId) {
        // No ID exceeds the maximum, so this waits until the reader is done and takes in all
        // blocks along the way.
        WaitBeyond(std::numeric_limits<qint64>::max());
        return;
    }
    if (FAllLoaded) {
        return;
    }
    std::unique_lock<std::mutex> lock(FLock);
    while (!FDone) {
        if (FChanged.wait_for(lock, kWaitStep) == std::cv_status::timeout && FWaiting) {
            lock.unlock();
            FWaiting();
            lock.lock();
        }
    }
    if (!FError.isEmpty()) {
        throw EDatabaseError(FError);
    }
    FAllLoaded = true;
}

TCentralDigests::TMatch TCentralDigests::TakeNull() {
    WaitAll();
    TMatch match;
    match.Rows = static_cast<int>(FNullDigests.size());
    if (match.Rows > 0) {
        match.Digest = FNullDigests.front();
    }
    // Every NULL row counts as taken by this one lookup, so Untaken then reports none of them.
    FNullsTaken = match.Rows;
    return match;
}

TCentralDigests::TMatch TCentralDigests::TakeInteger(const QVariant& value) {
    if (value.isNull()) {
        return TakeNull();
    }
    const qint64 id = value.toLongLong();
    WaitBeyond(id);
    TMatch match;
    // The first block whose last ID is not below this one, then the rows of the ID in it and
    // in the blocks after it.
    auto block =
        std::lower_bound(FBlocks.begin(), FBlocks.end(), id,
                         [](const TBlock* b, qint64 wanted) { return b->back().Id < wanted; });
    // Rows of one ID may spill into following blocks, so the search goes on until a higher ID
    // appears. Example: ID 7 ending one block and starting the next is counted across both.
    for (; block != FBlocks.end(); ++block) {
        auto row =
            std::lower_bound((*block)->begin(), (*block)->end(), id,
                             [](const TIntegerRow& r, qint64 wanted) { return r.Id < wanted; });
        for (; row != (*block)->end() && row->Id == id; ++row) {
            if (match.Rows++ == 0) {
                match.Digest = row->Digest;
            }
            row->Taken = true;
        }
        if (row != (*block)->end()) {
            break;
        }
    }
    return match;
}

TCentralDigests::TMatch TCentralDigests::TakeText(const QByteArray* key) {
    if (!key) {
        return TakeNull();
    }
    WaitAll();
    TMatch match;
    const auto found = FTextRows.find(*key);
    if (found != FTextRows.end()) {
        match.Rows = found->Rows;
        match.Digest = found->Digest;
        found->Taken = true;
    }
    return match;
}

const std::vector<quint32>& TCentralDigests::Digests() {
    WaitAll();
    return FDigests;
}

std::vector<qint64> TCentralDigests::IntegerIds(bool& nullId) {
    WaitAll();
    std::vector<qint64> ids;
    for (const TBlock* block : FBlocks) {
        for (const TIntegerRow& row : *block) {
            ids.push_back(row.Id);
        }
    }
    nullId = !FNullDigests.empty();
    return ids;
}

qint64 TCentralDigests::Untaken(int named, std::vector<QVariant>& keys) {
    WaitAll();
    qint64 count = 0;
    const auto name = [&](const QVariant& key) {
        // count keeps rising past named, so the result is the full total while keys gets at most
        // named entries. Example: named 2 with 5 untaken rows gives 2 keys and returns 5.
        if (count++ < named) {
            keys.push_back(key);
        }
    };
    for (std::size_t i = FNullsTaken; i < FNullDigests.size(); ++i) {
        name(QVariant());
    }
    for (const TBlock* block : FBlocks) {
        for (const TIntegerRow& row : *block) {
            if (!row.Taken) {
                name(QVariant(row.Id));
            }
        }
    }
    std::vector<QByteArray>
        texts;  // in the order of their bytes, so that a message is the same each time
    for (auto it = FTextRows.cbegin(); it != FTextRows.cend(); ++it) {
        if (!it->Taken) {
            // A text with several untaken rows is named once per row.
            texts.insert(texts.end(), std::size_t(it->Rows), it.key());
        }
    }
    std::sort(texts.begin(), texts.end());
    for (const QByteArray& text : texts) {
        name(QVariant(text));
    }
    return count;
}

}  // namespace orvx::replication
