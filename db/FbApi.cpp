#include "db/FbApi.h"

#include "platform/CodePage.h"
#include "platform/ExceptionHook.h"

namespace orvx::db {
namespace {

// FbCall turns the client's own exception into EDatabaseError at once: only that one is
// the program's error.
const bool kFbExceptionIgnored = (platform::IgnoreThrownType(typeid(Firebird::FbException)), true);

}  // namespace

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

bool FbConnectionLost(const Firebird::IStatus* status) {
    const intptr_t* vector = const_cast<Firebird::IStatus*>(status)->getErrors();
    // Clusters of (code, arguments...) ending with isc_arg_end.
    while (vector && vector[0] != isc_arg_end) {
        if (vector[0] == isc_arg_gds) {
            switch (vector[1]) {
                case isc_network_error:
                case isc_net_read_err:
                case isc_net_write_err:
                case isc_lost_db_connection:
                case isc_conn_lost:
                case isc_shutdown:
                case isc_att_shutdown:
                    return true;
                default:
                    break;
            }
        }
        vector += vector[0] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

}  // namespace orvx::db
