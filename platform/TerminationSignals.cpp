/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal Received through a pipe. The handler writes
 * the signal number as one byte into a non-blocking pipe. A QSocketNotifier on the read end calls
 * ReadPipe in the event loop, which emits one Received per byte. Only one instance may be alive at
 * a time. If a second signal arrives before the first is read, the process ends by the default
 * action. The destructor puts back the earlier handlers and closes the pipe.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace orvx::platform {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// Shared with the handler: only plain integers, set before the handlers are installed.
volatile sig_atomic_t gWriteEnd = -1;
volatile sig_atomic_t gPending = 0;
struct sigaction gPrevious[kSignals.size()];
std::atomic<bool> gInstalled = false;

void OnSignal(int signalNumber) {
    // gPending is cleared only by ReadPipe, so it stays set while the event loop is not reading
    // the pipe.
    if (gPending) {
        // The first request is still waiting: the program does not answer, end it now.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    gPending = 1;
    // write can change errno, so it is restored for the code the signal interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The pipe is non-blocking, so a full pipe cannot block the handler.
    [[maybe_unused]] const ssize_t written = ::write(gWriteEnd, &byte, 1);
    errno = savedErrno;
}

void InstallHandlers(struct sigaction* previous) {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // Calls interrupted by these signals are restarted.
    action.sa_flags = SA_RESTART;
    // Reinstall passes null, so the handlers saved at construction are kept.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, previous ? &previous[i] : nullptr);
    }
}

}  // namespace

TTerminationSignals::TTerminationSignals(QObject* parent) : QObject(parent) {
    if (gInstalled) {
        throw std::logic_error("TTerminationSignals is already installed");
    }
    int ends[2];
    // O_NONBLOCK lets ReadPipe's loop end once the pipe is empty. O_CLOEXEC keeps both ends out of
    // programs started with exec.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("Cannot create the pipe for termination signals");
    }
    FReadEnd = ends[0];
    // Set before InstallHandlers, so no handler ever writes to -1.
    gWriteEnd = ends[1];
    gPending = 0;
    FNotifier = new QSocketNotifier(FReadEnd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadPipe);

    InstallHandlers(gPrevious);
    gInstalled = true;
}

TTerminationSignals::~TTerminationSignals() {
    gInstalled = false;  // first, so that no Reinstall puts the handlers back afterwards
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
    // The notifier goes before the read end it watches is closed.
    delete FNotifier;
    ::close(gWriteEnd);
    gWriteEnd = -1;
    ::close(FReadEnd);
}

void TTerminationSignals::Reinstall() {
    // Does nothing once the destructor has started.
    if (gInstalled) {
        InstallHandlers(nullptr);
    }
}

void TTerminationSignals::ReadPipe() {
    unsigned char bytes[16];
    ssize_t count;
    while ((count = ::read(FReadEnd, bytes, sizeof bytes)) > 0) {
        // Once the bytes are read, the next signal takes the normal path again.
        gPending = 0;
        for (ssize_t i = 0; i < count; ++i) {
            // Each byte is a signal number from kSignals.
            emit Received(bytes[i]);
        }
    }
}

}  // namespace orvx::platform
