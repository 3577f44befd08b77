#pragma once

#include <QString>

namespace orvx::test {

// The loopback address of the private test servers: ORVX_TEST_HOST, or else the address
// scripts/services.sh noted in its folder (ORVX_SERVICES_DIR, default .services/ of the
// checkout), or else 127.0.0.1. Read once. For the tests, and for the tools that run
// against the same servers (the benchmarks).
QString TestHost();

}  // namespace orvx::test
