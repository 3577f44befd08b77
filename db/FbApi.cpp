#include "db/FbApi.h"

#include "platform/CodePage.h"

namespace orvx::db {

Firebird::IMaster* FbMaster() {
    static Firebird::IMaster* master = Firebird::fb_get_master_interface();
    return master;
}

QString FbStatusMessage(const Firebird::IStatus* status) {
    char text[2048] = {};
    FbMaster()->getUtilInterface()->formatStatus(text, sizeof text,
                                                 const_cast<Firebird::IStatus*>(status));
    // Messages carry object names in the connection's character set.
    return platform::FromCp1251(QByteArray(text)).trimmed();
}

}  // namespace orvx::db
