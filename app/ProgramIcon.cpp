/*
 * Builds one icon from the 16, 32 and 64 pixel resource images, so each place that uses it gets a
 * fitting size.
 */
#include "app/ProgramIcon.h"

namespace orvx::app {

QIcon ProgramIcon() {
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        icon.addFile(QStringLiteral(":/images/ocentral_%1.png").arg(size), QSize(size, size));
    }
    return icon;
}

}  // namespace orvx::app
