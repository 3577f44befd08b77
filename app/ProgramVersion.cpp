#include "app/ProgramVersion.h"

#include "ProgramVersionInfo.h"  // generated at build time (cmake/ProgramVersion.cmake)

namespace orvx::app {

QString ProgramVersionText() {
    return QStringLiteral("ocentral_repl_fixer " ORVX_VERSION " (commit " ORVX_COMMIT ")");
}

}  // namespace orvx::app
