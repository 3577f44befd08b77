#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "app/Application.h"
#include "app/MainFrm.h"
#include "components/TrayIcon.h"
#include "tests/CentralDb.h"
#include "tests/ScriptedPresenter.h"
#include "tests/TempExeDir.h"

using namespace orvx;
using namespace orvx::test;
using app::TMainForm;

namespace {

// The main window with a real tray icon on the virtual desktop.
class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!components::TTrayIcon::TrayAvailable()) {
            GTEST_SKIP() << "no system tray on this desktop";
        }
        app::ResetTerminateRequest();
        SeedPharmacies({{1, "Аптека", "host1", "D:\\Data\\"}});
        FForm = std::make_unique<TMainForm>();
        FForm->show();
        QTRY_VERIFY(FForm->isVisible());
        QTRY_VERIFY(IconWidget() != nullptr);
    }

    // The icon's own window in the tray.
    static QWidget* IconWidget() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QSystemTrayIconSys") && widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    static QWidget* Balloon() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->inherits("QBalloonTip") && widget->isVisible()) {
                return widget;
            }
        }
        return nullptr;
    }

    // Runs the message loop with the steps queued in it, then stops it with a code of its
    // own; the loop's result tells whether something ended the program meanwhile.
    static int RunLoop(const std::function<void()>& steps) {
        QTimer::singleShot(0, steps);
        QTimer::singleShot(300, [] { QCoreApplication::exit(7); });
        return QApplication::exec();
    }

    // Chooses an entry of the tray menu as an operator does: right click on the icon, then
    // a click on the entry.
    void ChooseFromTrayMenu(QAction* action) {
        QTest::mouseClick(IconWidget(), Qt::RightButton);
        QTRY_VERIFY(FForm->mnuTray->isVisible());
        QTest::mouseClick(FForm->mnuTray, Qt::LeftButton, {},
                          FForm->mnuTray->actionGeometry(action).center());
    }

    TTempExeDir FExeDir;
    TTestOptions FOptions;
    TScriptedPresenter FPresenter;
    std::unique_ptr<TMainForm> FForm;
};

}  // namespace

TEST_F(TrayTest, CloseHidesToTheTrayAndTheIconBringsTheWindowBack) {
    TMainForm& form = *FForm;
    EXPECT_EQ(RunLoop([&] { form.close(); }), 7);  // the program keeps running
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.HiddenToTray());
    EXPECT_TRUE(form.timCheck->isActive());  // the scheduler goes on
    ASSERT_NE(IconWidget(), nullptr);

    QTest::mouseDClick(IconWidget(), Qt::LeftButton);
    QTRY_VERIFY(form.isVisible());
    EXPECT_FALSE(form.HiddenToTray());
    EXPECT_FALSE(form.isMinimized());

    // A double click while the window is shown changes nothing.
    QTest::mouseDClick(IconWidget(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(form.isVisible());

    EXPECT_EQ(RunLoop([&] { form.close(); }), 7);
    EXPECT_FALSE(form.isVisible());
    ChooseFromTrayMenu(form.acRestoreWindow);
    QTRY_VERIFY(form.isVisible());
    EXPECT_FALSE(form.HiddenToTray());
}

TEST_F(TrayTest, MinimisingHidesTheWindowWithoutMarkingIt) {
    TMainForm& form = *FForm;
    form.showMinimized();
    QTRY_VERIFY(!form.isVisible());
    EXPECT_FALSE(form.HiddenToTray());
    ChooseFromTrayMenu(form.acRestoreWindow);
    QTRY_VERIFY(form.isVisible());
    EXPECT_FALSE(form.isMinimized());
}

TEST_F(TrayTest, ExitFromTheTrayMenuEndsTheProgram) {
    TMainForm& form = *FForm;
    EXPECT_EQ(RunLoop([&] { ChooseFromTrayMenu(form.acExit); }), 0);
    EXPECT_TRUE(form.ExitRequested());
    EXPECT_FALSE(form.isVisible());
    // Also from the tray, after the window was hidden there.
    FForm.reset();
    FForm = std::make_unique<TMainForm>();
    FForm->show();
    EXPECT_EQ(RunLoop([&] {
                  FForm->close();
                  ChooseFromTrayMenu(FForm->acExit);
              }),
              0);
    FForm.reset();
    QTRY_COMPARE(IconWidget(), nullptr);  // the icon left with its window
}

TEST_F(TrayTest, BalloonsAreCutToTheTraysLimits) {
    const QString title = QString(60, QChar(u'З')) + QStringLiteral("0123456789");
    const QString text = QString(250, QChar(u'т')) + QString(50, QChar(u'x'));
    FForm->ShowBalloon(title, text, 1, 10);
    QTRY_VERIFY(Balloon() != nullptr);
    QStringList texts;
    for (const QLabel* label : Balloon()->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(title.left(63))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(text.left(255))) << texts.join('|').toStdString();

    FForm->HideBalloon();
    QTRY_COMPARE(Balloon(), nullptr);

    // The program's own image, and a short balloon that is shown whole.
    FForm->ShowBalloon(QStringLiteral("Репликация"), QStringLiteral("Готово"), 4, 10);
    QTRY_VERIFY(Balloon() != nullptr);
    texts.clear();
    for (const QLabel* label : Balloon()->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains("Репликация"));
    EXPECT_TRUE(texts.contains("Готово"));
    FForm->HideBalloon();
}
