#pragma once

#include <sql.h>
#include <sqlext.h>

#include <QString>
#include <utility>

namespace orvx::db {

// Owns one ODBC handle and frees it.
class TOdbcHandle {
public:
    TOdbcHandle() = default;
    TOdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : FType(type), FHandle(handle) {}
    ~TOdbcHandle() { Reset(); }
    TOdbcHandle(TOdbcHandle&& other) noexcept
        : FType(other.FType), FHandle(std::exchange(other.FHandle, nullptr)) {}
    TOdbcHandle& operator=(TOdbcHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            FType = other.FType;
            FHandle = std::exchange(other.FHandle, nullptr);
        }
        return *this;
    }
    TOdbcHandle(const TOdbcHandle&) = delete;
    TOdbcHandle& operator=(const TOdbcHandle&) = delete;

    SQLHANDLE Get() const { return FHandle; }
    SQLSMALLINT Type() const { return FType; }
    explicit operator bool() const { return FHandle != nullptr; }

    void Reset() {
        if (FHandle != nullptr) {
            SQLFreeHandle(FType, FHandle);
            FHandle = nullptr;
        }
    }

private:
    SQLSMALLINT FType = 0;
    SQLHANDLE FHandle = nullptr;
};

// Allocates a handle of the type under the parent; throws EDatabaseError on failure.
TOdbcHandle AllocOdbcHandle(SQLSMALLINT type, const TOdbcHandle& parent);

// The diagnostic records of a handle, joined into one message.
QString OdbcDiagnostics(const TOdbcHandle& handle);

// Throws EDatabaseError with the handle's diagnostics unless rc is a success;
// EConnectionLost when the failure ended the connection.
void CheckOdbc(SQLRETURN rc, const TOdbcHandle& handle, const char* what);

// The server's error number of the handle's last failure (0 when there is none).
int OdbcNativeError(const TOdbcHandle& handle);

// Whether the handle's last failure ended the connection.
bool OdbcConnectionLost(const TOdbcHandle& handle);

}  // namespace orvx::db
