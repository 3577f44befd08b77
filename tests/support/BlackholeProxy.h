#pragma once

#include <QString>
#include <atomic>
#include <thread>

namespace orvx::test {

// A TCP relay from a listening address to a server on the same port, on a thread of its
// own, that can stop passing anything on: after Cut() the server seems to stop answering
// (also to new connections), while every connection stays open. Stands in for a server or
// network that hangs in the middle of a run.
class TBlackholeProxy {
public:
    TBlackholeProxy(const QString& listenHost, const QString& targetHost, quint16 port);
    // A relay to another port (a server reached under another address).
    TBlackholeProxy(const QString& listenHost, quint16 listenPort, const QString& targetHost,
                    quint16 targetPort);
    ~TBlackholeProxy();
    TBlackholeProxy(const TBlackholeProxy&) = delete;
    TBlackholeProxy& operator=(const TBlackholeProxy&) = delete;

    bool Listening() const { return FListener >= 0; }
    void Cut() { FCut.store(true); }

private:
    void Loop();

    int FListener = -1;
    QString FTarget;
    quint16 FPort;
    std::atomic<bool> FCut{false};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

}  // namespace orvx::test
