#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db/DMBaseUnit.h"
#include "replication/CentralStatements.h"

namespace orvx::replication {

// The digests of a table's central rows (RowDigestSQL), read on a central connection of their
// own while this side reads the pharmacy's rows. Rows keyed by an integer ID come in
// ascending ID order and are looked up as soon as they have arrived, so that both sides are
// read at once: along an index that begins with the ID they are read in parts of growing
// size (the driver hands over a result only once it holds all of it); text IDs and tables
// without ID are looked up once all have arrived. Every central row that a pharmacy row looks
// up counts as taken; the others are the central rows that the pharmacy does not have.
// Memory: 16 bytes per central row with an integer ID.
class TCentralDigests {
public:
    // Called about every 50 ms while a lookup waits for rows still on their way (the window
    // stays alive meanwhile).
    using TWaiting = std::function<void()>;

    // The statement of the digests, or (inParts) of one part of them.
    using TStatement = std::function<QString(const TDigestChunk* chunk)>;

    TCentralDigests(const db::TCentralSettings& settings, TStatement statement, TDigestKey key,
                    bool inParts, TWaiting waiting);
    // Stops reading (at the next block) and waits for the reader.
    ~TCentralDigests();
    TCentralDigests(const TCentralDigests&) = delete;
    TCentralDigests& operator=(const TCentralDigests&) = delete;

    // The central rows of one ID: how many there are and the digest of the first.
    struct TMatch {
        int Rows = 0;
        quint32 Digest = 0;
    };
    // Keyed by an integer ID; a null ID is the key NULL.
    TMatch TakeInteger(const QVariant& id);
    // Keyed by the bytes of the ID's text (TDigestKey::TextId); null: the key NULL.
    TMatch TakeText(const QByteArray* key);
    // Without a key: every central row's digest.
    const std::vector<quint32>& Digests();

    // After the pharmacy's rows: the number of central rows that none of them took, with the
    // keys of the first `named` (NULL first, as a null QVariant; then in ascending order of
    // the integers, or of the bytes of the texts).
    qint64 Untaken(int named, std::vector<QVariant>& keys);

    // Integer IDs: the IDs of every central row, in ascending order, and whether a row has a
    // NULL ID.
    std::vector<qint64> IntegerIds(bool& nullId);

private:
    struct TIntegerRow {
        qint64 Id;
        quint32 Digest;
        bool Taken;
    };
    using TBlock = std::vector<TIntegerRow>;
    struct TTextRows {
        quint32 Digest = 0;
        int Rows = 0;
        bool Taken = false;
    };

    void Read(const TStatement& statement, bool inParts);
    void ReadIntegers(db::TDMBase& central, const TStatement& statement, bool inParts);
    void Publish(std::unique_ptr<TBlock> block);
    // Waits until the reader has published rows beyond the ID, or has finished.
    void WaitBeyond(qint64 id);
    void WaitAll();
    TMatch TakeNull();

    const db::TCentralSettings FSettings;
    const TDigestKey FKey;
    TWaiting FWaiting;
    std::atomic<bool> FStop{false};

    // Shared with the reader, under FLock.
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<std::unique_ptr<TBlock>> FPublished;
    bool FDone = false;
    QString FError;

    // The reader's until it is done.
    std::vector<quint32> FNullDigests;
    QHash<QByteArray, TTextRows> FTextRows;
    std::vector<quint32> FDigests;

    // This side's view of the published blocks.
    std::vector<TBlock*> FBlocks;
    qint64 FLoadedMax = 0;
    bool FAnyLoaded = false;
    bool FAllLoaded = false;
    int FNullsTaken = 0;

    std::thread FReader;  // last: it starts when everything else is in place
};

}  // namespace orvx::replication
