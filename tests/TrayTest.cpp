#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "app/Application.h"
#include "app/MainFrm.h"
#include "app/NxOneInstance.h"
#include "components/TrayIcon.h"
#include "tests/support/CentralDb.h"
#include "tests/support/ScriptedPresenter.h"
#include "tests/support/TempExeDir.h"
#include "tests/support/VirtualDesktop.h"
#include "tests/support/WaitFor.h"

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
        ASSERT_TRUE(WaitFor([&] { return FForm->isVisible(); }));
        ASSERT_TRUE(WaitFor([&] { return IconWidget() != nullptr; }));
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
        ASSERT_TRUE(WaitFor([&] { return FForm->mnuTray->isVisible(); }));
        QTest::mouseClick(FForm->mnuTray, Qt::LeftButton, {},
                          FForm->mnuTray->actionGeometry(action).center());
    }

    // The program itself in this test's folder, under the same name, with its configuration.
    QString PlaceProgram() const {
        const QString program = FExeDir.File("ocentral_repl_fixer");
        QFile::copy(QStringLiteral(ORVX_PROGRAM_PATH), program);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FExeDir.WriteFile("ocentral_config.ini",
                          ("[Main]\r\nServerName=" + TestHost() + "\r\n").toUtf8());
        return program;
    }

    // Starts the program again from the folder, as from the desktop, and answers its message
    // with Enter; this copy answers the second one meanwhile.
    static void RunSecondCopy(const QString& program) {
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the display's own
        second.setProcessEnvironment(environment);
        second.start(program, {});
        ASSERT_TRUE(second.waitForStarted(10000));
        const QString pid = QString::number(second.processId());
        for (int i = 0; i < 300 && second.state() != QProcess::NotRunning; ++i) {
            const QString box =
                XDoTool({"search", "--onlyvisible", "--pid", pid}).section('\n', 0, 0);
            if (!box.isEmpty()) {
                XDoTool({"windowfocus", "--sync", box});
                XDoTool({"key", "Return"});
            }
            QTest::qWait(100);
        }
        ASSERT_EQ(second.state(), QProcess::NotRunning);
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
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
    ASSERT_TRUE(WaitFor([&] { return form.isVisible(); }));
    EXPECT_FALSE(form.HiddenToTray());
    EXPECT_FALSE(form.isMinimized());

    // A double click while the window is shown changes nothing.
    QTest::mouseDClick(IconWidget(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_TRUE(form.isVisible());

    EXPECT_EQ(RunLoop([&] { form.close(); }), 7);
    EXPECT_FALSE(form.isVisible());
    ChooseFromTrayMenu(form.acRestoreWindow);
    ASSERT_TRUE(WaitFor([&] { return form.isVisible(); }));
    EXPECT_FALSE(form.HiddenToTray());
}

TEST_F(TrayTest, MinimisingHidesTheWindowWithoutMarkingIt) {
    TMainForm& form = *FForm;
    form.showMinimized();
    ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }));
    EXPECT_FALSE(form.HiddenToTray());
    ChooseFromTrayMenu(form.acRestoreWindow);
    ASSERT_TRUE(WaitFor([&] { return form.isVisible(); }));
    EXPECT_FALSE(form.isMinimized());
}

TEST_F(TrayTest, WithADialogOpenTheIconBringsTheWindowAndTheDialogForward) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    TMainForm& form = *FForm;
    ASSERT_TRUE(WaitFor([&] { return form.isActiveWindow(); }));
    const QString window = QString::number(form.winId());
    const QString icon = QString::number(IconWidget()->winId());
    // The operator minimises the main window with the window manager: its dialog goes with
    // it, and nothing goes to the tray, where the dialog would be out of reach.
    const auto minimise = [&](QWidget& dialog) {
        XDoTool({"windowminimize", "--sync", window});
        EXPECT_TRUE(WaitFor([&] { return form.isMinimized(); }));
        QTest::qWait(200);
        EXPECT_TRUE(form.isVisible());
        EXPECT_FALSE(form.HiddenToTray());
        EXPECT_FALSE(dialog.isActiveWindow());
    };
    const auto inFront = [&](QWidget& dialog) {
        return !form.isMinimized() && form.isVisible() && !dialog.isMinimized() &&
               dialog.isActiveWindow();
    };
    const auto script = [&](QWidget& dialog) {
        ASSERT_TRUE(WaitFor([&] { return dialog.isActiveWindow(); }));
        minimise(dialog);
        XDoTool({"mousemove", "--window", icon, "5", "5", "click", "--repeat", "2", "--delay", "50",
                 "1"});
        EXPECT_TRUE(WaitFor([&] { return inFront(dialog); }));

        minimise(dialog);
        XDoTool({"mousemove", "--window", icon, "5", "5", "click", "3"});
        ASSERT_TRUE(WaitFor([&] { return form.mnuTray->isVisible(); }));
        const QPoint show =
            form.mnuTray->mapToGlobal(form.mnuTray->actionGeometry(form.acRestoreWindow).center());
        XDoTool({"mousemove", QString::number(show.x()), QString::number(show.y()), "click", "1"});
        EXPECT_TRUE(WaitFor([&] { return inFront(dialog); }));
    };

    // The tasks editor, and a box; then a second start of the program, with the editor.
    bool ran = false;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        script(*editor);
        ran = true;
        editor->done(QDialog::Rejected);
    });
    form.acEditTasks->trigger();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(form.timCheck->isActive());

    app::SetPresenter(nullptr);  // the program's own boxes
    ran = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        script(*box);
        ran = true;
        box->done(QMessageBox::Ok);
    });
    app::ShowErrorDialog(QStringLiteral("Грешка при свързването с БД!"));
    EXPECT_TRUE(ran);

    const QString program = PlaceProgram();
    ran = false;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(WaitFor([&] { return editor->isActiveWindow(); }));
        minimise(*editor);
        RunSecondCopy(program);
        EXPECT_TRUE(WaitFor([&] { return inFront(*editor); }));
        ran = true;
        editor->done(QDialog::Rejected);
    });
    form.acEditTasks->trigger();
    EXPECT_TRUE(ran);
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
    ASSERT_TRUE(WaitFor([&] { return IconWidget() == nullptr; }));  // the icon left with its window
}

TEST_F(TrayTest, BalloonsAreCutToTheTraysLimits) {
    const QString title = QString(60, QChar(u'З')) + QStringLiteral("0123456789");
    const QString text = QString(250, QChar(u'т')) + QString(50, QChar(u'x'));
    FForm->ShowBalloon(title, text, 1, 10);
    ASSERT_TRUE(WaitFor([&] { return Balloon() != nullptr; }));
    QStringList texts;
    for (const QLabel* label : Balloon()->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(title.left(63))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(text.left(255))) << texts.join('|').toStdString();

    FForm->HideBalloon();
    ASSERT_TRUE(WaitFor([&] { return Balloon() == nullptr; }));

    // The program's own image, and a short balloon that is shown whole.
    FForm->ShowBalloon(QStringLiteral("Репликация"), QStringLiteral("Готово"), 4, 10);
    ASSERT_TRUE(WaitFor([&] { return Balloon() != nullptr; }));
    texts.clear();
    for (const QLabel* label : Balloon()->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains("Репликация"));
    EXPECT_TRUE(texts.contains("Готово"));
    FForm->HideBalloon();
}

TEST_F(TrayTest, ASecondCopyBringsTheFirstBackFromTheTray) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    // This test is the first copy; the second is the program itself, started from the
    // same folder under the same name.
    const QString program = PlaceProgram();
    TMainForm& form = *FForm;
    ASSERT_TRUE(form.MainOneInstance->OwnsMutex());
    form.close();
    ASSERT_TRUE(WaitFor([&] { return !form.isVisible(); }));
    ASSERT_TRUE(form.HiddenToTray());

    // The refused copy leaves the files to the one that runs: even stale ones stay as they
    // are on disk.
    const QByteArray config = "[Main]\r\nServerName=" + TestHost().toUtf8() + "\r\nOdd=edited\r\n";
    const QByteArray tasks = "5;08:30\r\n+1;09:00\r\n";
    FExeDir.WriteFile("ocentral_config.ini", config);
    FExeDir.WriteFile("ocentral_repl_fixer_tasks.ini", tasks);
    RunSecondCopy(program);
    ASSERT_TRUE(WaitFor([&] { return form.isVisible(); }));
    EXPECT_FALSE(form.HiddenToTray());
    ASSERT_TRUE(WaitFor([&] { return form.isActiveWindow(); }));
    EXPECT_TRUE(form.MainOneInstance->OwnsMutex());
    EXPECT_EQ(FExeDir.ReadFile("ocentral_config.ini"), config);
    EXPECT_EQ(FExeDir.ReadFile("ocentral_repl_fixer_tasks.ini"), tasks);
}

TEST_F(TrayTest, ASecondCopyEndsOnSigtermWhileItsMessageIsOpen) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    const QString program = PlaceProgram();
    QProcess second;
    second.start(program, {});
    ASSERT_TRUE(second.waitForStarted(10000));
    const QString pid = QString::number(second.processId());
    ASSERT_TRUE(WaitFor([&] {
        return !XDoTool({"search", "--onlyvisible", "--pid", pid}).isEmpty();
    }));
    ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(FForm->MainOneInstance->OwnsMutex());
}
