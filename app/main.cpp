#include "app/AppOptions.h"
#include "app/Application.h"
#include "app/MainFrm.h"

using namespace orvx::app;

int main(int argc, char* argv[]) {
    // Program-wide modules, before any window; finalised in the reverse order.
    TOptionsModule options;

    TApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Орвеникс - Репликатор на данни"));
    TMainForm mainForm;
    if (TerminateRequested()) {
        return 0;
    }
    mainForm.show();
    return TApplication::exec();
}
