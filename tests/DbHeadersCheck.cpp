// The ODBC headers stay inside db/: the public headers of the central gateway hold its
// handles behind declarations only, so the layers above never see <sql.h>. This file
// fails to compile when one of them brings it in again.
#include "db/CentralQuery.h"
#include "db/CentralSql.h"
#include "db/CentralWaitWatch.h"
#include "db/DMBaseUnit.h"
#include "db/PharmacyClaim.h"
#include "db/PharmacyDirectory.h"

#if defined(SQL_SUCCESS) || defined(__SQL_H)
#error "a public header of db/ includes the ODBC headers"
#endif
