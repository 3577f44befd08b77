/*
 * Checks TTerminationSignals in three ways. SIGTERM, SIGINT and SIGHUP raised in the process each
 * come back as its Received signal, carrying the signal number. A second SIGTERM while the first
 * is still unread ends the process. Destroying the object restores the SIGTERM handler that was in
 * place before it.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QSignalSpy>
#include <csignal>

#include "platform/TerminationSignals.h"

using namespace orvx;

TEST(TerminationSignalsTest, SignalsArriveOnTheOwningThread) {
    platform::TTerminationSignals termination;
    QSignalSpy received(&termination, &platform::TTerminationSignals::Received);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ::raise(signalNumber);
        ASSERT_TRUE(received.wait(5000));
        EXPECT_EQ(received.takeFirst().at(0).toInt(), signalNumber);
    }
}

TEST(TerminationSignalsTest, ASecondSignalWhileTheFirstWaitsEndsTheProcess) {
    // The test forks so that only the child dies. The parent must see death by SIGTERM; exit code
    // 3 would mean both raises returned.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Nobody reads the first request: the program is stuck.
        platform::TTerminationSignals termination;
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(TerminationSignalsTest, TheEarlierHandlersComeBack) {
    struct sigaction before = {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        platform::TTerminationSignals termination;
        struct sigaction during = {};
        ::sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after = {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
