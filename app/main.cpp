#include "app/AppOptions.h"
#include "app/Application.h"
#include "app/DataModule.h"
#include "app/ExceptionLogger.h"
#include "app/MainFrm.h"
#include "platform/LogFiles.h"

using namespace orvx;
using namespace orvx::app;

int main(int argc, char* argv[]) {
    // Program-wide modules, before any window; finalised in the reverse order.
    platform::TErrorLogLock errorLogLock;
    TExceptionLogger exceptionLogger;
    TOptionsModule options;

    TApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Орвеникс - Репликатор на данни"));
    TMainForm mainForm;
    TServicesData servicesData;
    if (TerminateRequested()) {
        return 0;
    }
    mainForm.show();
    return TApplication::exec();
}
