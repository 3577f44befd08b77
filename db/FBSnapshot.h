#pragma once

#include "db/FBDataModule.h"

namespace orvx::db {

// A read-only snapshot transaction on a pharmacy gateway for the scope: the counts and
// queries opened while it lives see the database as it was when it started, whatever
// other connections change meanwhile. Its queries are closed when it ends.
class TFBSnapshot {
public:
    explicit TFBSnapshot(TFBDM& gateway) : FGateway(gateway) { FGateway.BeginSnapshot(); }
    ~TFBSnapshot() { FGateway.EndSnapshot(); }
    TFBSnapshot(const TFBSnapshot&) = delete;
    TFBSnapshot& operator=(const TFBSnapshot&) = delete;

private:
    TFBDM& FGateway;
};

}  // namespace orvx::db
