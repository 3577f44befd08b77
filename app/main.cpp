#include "app/AppOptions.h"
#include "app/Application.h"
#include "app/Console.h"
#include "app/DataModule.h"
#include "app/DesktopSession.h"
#include "app/ExceptionLogger.h"
#include "app/HeadlessCommand.h"
#include "app/HeadlessSchedule.h"
#include "app/LogRetention.h"
#include "app/MainFrm.h"
#include "app/ProgramIcon.h"
#include "app/ProgramVersion.h"
#include "db/FBDataModule.h"
#include "platform/LogFiles.h"
#include "platform/TerminationSignals.h"
#include "protocol/PharmServerProtocol.h"
#include "tasks/TaskStore.h"

#include <QAction>
#include <cstdio>
#include <memory>

using namespace orvx;
using namespace orvx::app;

namespace {

int NoDesktop() {
    std::fprintf(stderr, "%s\n", TDesktopSession::NoDesktopMessage().toLocal8Bit().constData());
    return TDesktopSession::kNoDesktopExit;
}

int RunWindow(int argc, char* argv[]) {
    // Without a desktop the program says so and ends before it reads or writes anything.
    TDesktopSession desktop(argc, argv);
    if (!desktop.MayBeReached()) {
        return NoDesktop();
    }
    TApplication application(argc, argv);
    if (!desktop.Reached()) {
        return NoDesktop();
    }
    std::unique_ptr<TOptionsModule> options;
    std::unique_ptr<tasks::TTaskStoreModule> taskStore;
    try {
        options = std::make_unique<TOptionsModule>();
        taskStore = std::make_unique<tasks::TTaskStoreModule>();
    } catch (const std::exception& e) {
        // The configuration or the tasks file cannot be read (or created).
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    TLogRetention logRetention(Options->LogKeepDays);
    // A termination signal that arrives during start-up is handled once the loop runs.
    platform::TTerminationSignals terminationSignals;
    SetApplicationTitle(QStringLiteral("Орвеникс - Репликатор на данни"));
    QApplication::setWindowIcon(ProgramIcon());
    // SIGTERM, SIGINT and SIGHUP end the program as "Изход" does; while the window is still
    // being made (a box of its start-up may be open) they end the start-up.
    TMainForm* window = nullptr;
    QObject::connect(&terminationSignals, &platform::TTerminationSignals::Received, &application,
                     [&window] {
                         if (window != nullptr) {
                             window->acExit->trigger();
                         } else {
                             RequestTerminate();
                             QCoreApplication::exit(0);
                         }
                     });
    TMainForm mainForm;
    window = &mainForm;
    TServicesData servicesData;
    if (TerminateRequested()) {
        return 0;
    }
    mainForm.show();
    return TApplication::exec();
}

int RunHeadless(int argc, char* argv[], const TCommandLine& commandLine) {
    QCoreApplication application(argc, argv);
    TServicesData servicesData;
    return commandLine.Command == TCommand::Schedule ? RunHeadlessSchedule()
                                                     : RunHeadlessCommand(commandLine);
}

}  // namespace

int main(int argc, char* argv[]) {
    // The database client library goes last, after everything that used it.
    db::TFbClientShutdown fbClient;
    // Program-wide modules, before any window; finalised in the reverse order.
    platform::TErrorLogLock errorLogLock;
    TExceptionLogger exceptionLogger;
    protocol::TProtocolClassesModule protocolClasses;

    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const TCommandLine commandLine = ParseCommandLine(arguments);
    switch (commandLine.Command) {
        case TCommand::Window:
            return RunWindow(argc, argv);
        case TCommand::Version:
            Print(stdout, ProgramVersionText() + QLatin1Char('\n'));
            return 0;
        case TCommand::Help:
        case TCommand::Invalid:
            return RunHeadlessCommand(commandLine);  // nothing is read or started for them
        default:
            return RunHeadless(argc, argv, commandLine);
    }
}
