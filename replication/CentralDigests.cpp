#include "replication/CentralDigests.h"

#include <algorithm>

#include "platform/Errors.h"

namespace orvx::replication {
namespace {

constexpr std::size_t kBlockRows = 8192;
constexpr auto kWaitStep = std::chrono::milliseconds(50);

}  // namespace

TCentralDigests::TCentralDigests(const db::TCentralSettings& settings, const QString& sql,
                                 TDigestKey key, TWaiting waiting)
    : FSettings(settings), FKey(key), FWaiting(std::move(waiting)) {
    FReader = std::thread([this, sql] { Read(sql); });
}

TCentralDigests::~TCentralDigests() {
    FStop = true;
    FReader.join();
}

void TCentralDigests::Read(const QString& sql) {
    QString error;
    try {
        db::TDMBase central(&FSettings);
        if (!central.Connected()) {
            throw EDatabaseError(central.LastConnError());
        }
        switch (FKey) {
            case TDigestKey::IntegerId: {
                auto block = std::make_unique<TBlock>();
                block->reserve(kBlockRows);
                bool any = false;
                qint64 last = 0;
                central.SelectIntegerRows(sql, 3, [&](const qint64* row, const bool*) {
                    if (FStop) {
                        return false;
                    }
                    const auto digest = static_cast<quint32>(row[2]);
                    if (row[0] != 0) {
                        FNullDigests.push_back(digest);  // NULLs come first
                        return true;
                    }
                    if (any && row[1] < last) {
                        throw EError(QStringLiteral(
                            "Централният сървър не подреди редовете по ID; сравнението спира."));
                    }
                    any = true;
                    last = row[1];
                    block->push_back({row[1], digest, false});
                    if (block->size() == kBlockRows) {
                        Publish(std::move(block));
                        block = std::make_unique<TBlock>();
                        block->reserve(kBlockRows);
                    }
                    return true;
                });
                if (!block->empty()) {
                    Publish(std::move(block));
                }
                break;
            }
            case TDigestKey::TextId: {
                const auto query = central.OpenQuery(sql);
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
                central.SelectIntegerRows(sql, 1, [&](const qint64* row, const bool*) {
                    FDigests.push_back(static_cast<quint32>(row[0]));
                    return !FStop;
                });
                break;
        }
    } catch (const std::exception& e) {
        error = ExceptionMessage(e);
    }
    {
        const std::lock_guard<std::mutex> guard(FLock);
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

void TCentralDigests::RequireRead() {
    const std::lock_guard<std::mutex> guard(FLock);
    if (FDone && !FError.isEmpty()) {
        throw EDatabaseError(FError);
    }
}

void TCentralDigests::WaitBeyond(qint64 id) {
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
        if (FAnyLoaded && FLoadedMax > id) {
            return;
        }
        if (FChanged.wait_for(lock, kWaitStep) == std::cv_status::timeout && FWaiting) {
            lock.unlock();
            FWaiting();
            lock.lock();
        }
    }
}

void TCentralDigests::WaitAll() {
    if (FKey == TDigestKey::IntegerId) {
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
