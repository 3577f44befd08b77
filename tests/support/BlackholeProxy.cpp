/*
 * Relays TCP connections on a thread of its own. The constructor binds the listener and starts
 * Loop, which accepts clients, opens a connection to the target for each and copies bytes both
 * ways. Once Cut() is set, the loop keeps reading every socket but forwards nothing, and it
 * accepts new clients and holds them with no target connection. The destructor sets FStop, which
 * Loop sees within one 100 ms poll, and closes the listener only after the thread has ended.
 */
#include "tests/support/BlackholeProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace orvx::test {
namespace {

sockaddr_in Address(const QString& host, quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    return address;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL makes a write to a closed peer
// fail here instead of raising SIGPIPE in the test process.
bool SendAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

}  // namespace

TBlackholeProxy::TBlackholeProxy(const QString& listenHost, const QString& targetHost, quint16 port)
    : TBlackholeProxy(listenHost, port, targetHost, port) {}

TBlackholeProxy::TBlackholeProxy(const QString& listenHost, quint16 listenPort,
                                 const QString& targetHost, quint16 targetPort)
    : FTarget(targetHost), FPort(targetPort) {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    // Lets the port be bound again while connections of an earlier proxy on it linger in
    // TIME_WAIT.
    setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Address(listenHost, listenPort);
    if (bind(FListener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(FListener, 16) != 0) {
        // On failure FListener is set back to -1, so Listening() is false and no thread starts;
        // the destructor then has nothing to join.
        close(FListener);
        FListener = -1;
        return;
    }
    FThread = std::thread([this] { Loop(); });
}

TBlackholeProxy::~TBlackholeProxy() {
    FStop.store(true);
    if (FThread.joinable()) {
        FThread.join();
    }
    if (FListener >= 0) {
        close(FListener);
    }
}

void TBlackholeProxy::Loop() {
    std::map<int, int> peers;  // each side of a relayed connection to the other
    std::vector<int> held;     // connections accepted after the cut: never answered
    char buffer[65536];
    while (!FStop.load()) {
        // The poll set is rebuilt on each pass. Index 0 is the listener, then every relayed socket
        // (both sides of a pair are keys of peers), then the held ones.
        std::vector<pollfd> fds{{FListener, POLLIN, 0}};
        for (const auto& [fd, peer] : peers) {
            fds.push_back({fd, POLLIN, 0});
        }
        for (const int fd : held) {
            fds.push_back({fd, POLLIN, 0});
        }
        // The 100 ms timeout makes the loop recheck FStop even when there is no traffic.
        if (poll(fds.data(), fds.size(), 100) <= 0) {
            continue;
        }
        if (fds[0].revents & POLLIN) {
            const int client = accept(FListener, nullptr, nullptr);
            if (client >= 0 && FCut.load()) {
                held.push_back(client);
            } else if (client >= 0) {
                const int server = socket(AF_INET, SOCK_STREAM, 0);
                const sockaddr_in target = Address(FTarget, FPort);
                if (connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) ==
                    0) {
                    peers[client] = server;
                    peers[server] = client;
                } else {
                    close(server);
                    close(client);
                }
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const int fd = fds[i].fd;
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            const auto relayed = peers.find(fd);
            if (relayed == peers.end()) {  // a held connection: its bytes are swallowed
                if (got <= 0) {
                    close(fd);
                    held.erase(std::find(held.begin(), held.end(), fd));
                    break;
                }
                continue;
            }
            // After the cut the bytes just read are dropped while both sockets stay open. Only end
            // of stream or a read or send error closes the pair and removes both map entries.
            if (got <= 0 || (!FCut.load() && !SendAll(relayed->second, buffer, got))) {
                const int peer = relayed->second;
                close(fd);
                close(peer);
                peers.erase(peer);
                peers.erase(fd);
                break;  // the poll set is stale now
            }
        }
    }
    // Both sides of each pair are keys, so closing the keys closes every relayed socket once.
    for (const auto& [fd, peer] : peers) {
        close(fd);
    }
    for (const int fd : held) {
        close(fd);
    }
}

}  // namespace orvx::test
