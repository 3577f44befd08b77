/*
 * Works out the address of the test servers from the environment, a noted file or a loopback
 * default, and caches it for the process.
 */
#include "tests/support/TestHost.h"

#include <QFile>

namespace orvx::test {

QString TestHost() {
    // The static lambda runs on the first call only, so later changes to the variables or the file
    // are not seen.
    static const QString host = [] {
        QString address = qEnvironmentVariable("ORVX_TEST_HOST");
        if (address.isEmpty()) {
            // The address that scripts/services.sh chose and noted for its servers.
            QString folder = qEnvironmentVariable("ORVX_SERVICES_DIR");
            if (folder.isEmpty()) {
                folder = QStringLiteral(ORVX_SOURCE_DIR "/.services");
            }
            QFile noted(folder + QStringLiteral("/address"));
            if (noted.open(QIODevice::ReadOnly)) {
                address = QString::fromUtf8(noted.readAll()).trimmed();
            }
        }
        // A missing, unreadable or blank file falls back to 127.0.0.1.
        return address.isEmpty() ? QStringLiteral("127.0.0.1") : address;
    }();
    return host;
}

}  // namespace orvx::test
