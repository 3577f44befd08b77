#pragma once

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace orvx::platform {

// Turns SIGTERM, SIGINT and SIGHUP (systemctl stop, Ctrl+C, the end of the session) into
// the signal Received on the thread that owns this object, so that the program can end in
// order: save its files, release its locks. The handler itself only writes the signal's
// number into a pipe. A second termination signal that arrives before the first one has
// been handled (the owning thread is blocked) ends the process the system's way.
// One instance at a time; it restores the earlier handlers when destroyed.
class TTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TTerminationSignals(QObject* parent = nullptr);
    ~TTerminationSignals() override;
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // Puts this object's handlers back in place of any that a library installed over them
    // since, without chaining to those. The Firebird client installs its own SIGTERM and
    // SIGINT handlers at its first attachment, and they end every open connection. Safe on
    // any thread; nothing happens while no instance is installed.
    static void Reinstall();

signals:
    // The signal's number (SIGTERM, SIGINT or SIGHUP).
    void Received(int signalNumber);

private:
    void ReadPipe();

    int FReadEnd = -1;
    QSocketNotifier* FNotifier = nullptr;
};

}  // namespace orvx::platform
