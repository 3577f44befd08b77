#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "app/Application.h"
#include "app/MainFrm.h"
#include "components/TrayIcon.h"
#include "platform/TerminationSignals.h"
#include "tests/CentralDb.h"
#include "tests/ScriptedPresenter.h"
#include "tests/TempExeDir.h"

using namespace orvx;
using namespace orvx::test;
using app::TMainForm;

namespace {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::ResetTerminateRequest();
        SeedPharmacies({{1, "Аптека", "host1", "D:\\Data\\"}});
    }

    // Runs the message loop with the steps queued in it, then stops it with a code of its
    // own; the loop's result tells whether something ended the program meanwhile.
    static int RunLoop(const std::function<void()>& steps) {
        QTimer::singleShot(0, steps);
        QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
        return QApplication::exec();
    }

    TTempExeDir FExeDir;
    TTestOptions FOptions;
    TScriptedPresenter FPresenter;
};

}  // namespace

TEST_F(ShellTest, WithoutATrayTheWindowMinimisesAndStaysInReach) {
    ASSERT_FALSE(components::TTrayIcon::TrayAvailable());  // the offscreen desktop has none
    TMainForm form;
    form.show();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(RunLoop([&] { form.close(); }), 7);  // refused every time
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isMinimized());
        EXPECT_FALSE(form.HiddenToTray());
    }
    // The minimise button leaves it minimised too, not hidden.
    form.showNormal();
    form.showMinimized();
    QTest::qWait(20);
    EXPECT_TRUE(form.isVisible());

    // "Изход" is offered by the window's own menu and ends the program.
    form.showNormal();
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(form.mnuTray->isVisible());
        QTest::mouseClick(form.mnuTray, Qt::LeftButton, {},
                          form.mnuTray->actionGeometry(form.acExit).center());
    });
    EXPECT_EQ(RunLoop([&] {
                  QContextMenuEvent menuRequest(QContextMenuEvent::Mouse,
                                                form.panBottom->rect().center(),
                                                form.panBottom->mapToGlobal(QPoint(5, 5)));
                  QApplication::sendEvent(form.panBottom, &menuRequest);
              }),
              0);
    EXPECT_TRUE(form.ExitRequested());
    EXPECT_FALSE(form.isVisible());
}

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
