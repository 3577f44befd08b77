#include "platform/ExceptionHook.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace orvx::platform {
namespace {

std::shared_mutex gHookLock;
TThrowHook gHook;
thread_local bool tInsideHook = false;

// The C++ runtime's own libraries: an exception they throw is thrown on behalf of their
// caller (std::vector::at, operator new), so the frame that called them decides.
bool IsRuntimeLibrary(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    for (const char* runtime : {"libstdc++.so", "libgcc_s.so", "libc.so"}) {
        if (std::strncmp(name, runtime, std::strlen(runtime)) == 0) {
            return true;
        }
    }
    return false;
}

// The module that holds the program's own code (this library is linked into it).
const void* ProgramModule() {
    static const void* base = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<const void*>(&ProgramModule), &info) ? info.dli_fbase
                                                                            : nullptr;
    }();
    return base;
}

// True when the throw comes from the program's own code, false when a client library (the
// Firebird client, the ODBC driver, ...) throws: those libraries throw and catch
// exceptions inside themselves as part of their normal work.
bool ThrownByProgram(void* const* frames, int count) {
    for (int i = 0; i < count; ++i) {
        Dl_info info{};
        if (!dladdr(frames[i], &info) || !info.dli_fname) {
            return false;
        }
        if (info.dli_fbase == ProgramModule()) {
            return true;
        }
        if (!IsRuntimeLibrary(info.dli_fname)) {
            return false;
        }
    }
    return false;
}

struct TIgnoredTypes {
    std::shared_mutex Lock;
    std::vector<const std::type_info*> Types;
};

TIgnoredTypes& IgnoredTypes() {
    static TIgnoredTypes ignored;
    return ignored;
}

bool IsIgnoredType(std::type_info* type, void* object) {
    TIgnoredTypes& ignored = IgnoredTypes();
    std::shared_lock<std::shared_mutex> guard(ignored.Lock);
    for (const std::type_info* base : ignored.Types) {
        void* adjusted = object;
        if (base->__do_catch(type, &adjusted, 1)) {
            return true;
        }
    }
    return false;
}

QString Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

}  // namespace

void CallThrowHook(void* object, std::type_info* type) {
    if (tInsideHook) {
        return;  // an exception inside the hook itself is not reported again
    }
    std::shared_lock<std::shared_mutex> guard(gHookLock);
    if (!gHook) {
        return;
    }
    tInsideHook = true;
    void* frames[64];
    const int count = backtrace(frames, 64);
    // frames[0] is this routine, frames[1] the throw entry; the thrower follows.
    if (count <= 2 || !ThrownByProgram(frames + 2, count - 2) || IsIgnoredType(type, object)) {
        tInsideHook = false;
        return;
    }
    TThrownException thrown;
    thrown.Type = type;
    thrown.Object = object;
    // Drop this routine's frame and the throw entry's.
    thrown.Frames = count > 2 ? frames + 2 : frames;
    thrown.FrameCount = count > 2 ? count - 2 : 0;
    try {
        gHook(thrown);
    } catch (...) {
    }
    tInsideHook = false;
}

QString TThrownException::ClassName() const {
    if (!Type) {
        return {};
    }
    // Drop the namespaces (and enclosing classes) outside any template argument list.
    const QString name = Demangle(Type->name());
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c == QLatin1Char('<') || c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char('>') || c == QLatin1Char(')')) {
            --depth;
        } else if (depth == 0 && c == QLatin1Char(':') && i + 1 < name.size() &&
                   name[i + 1] == QLatin1Char(':')) {
            start = i + 2;
            ++i;
        }
    }
    return name.mid(start);
}

const void* TThrownException::CastTo(const std::type_info& target) const {
    if (!Type) {
        return nullptr;
    }
    void* adjusted = Object;
    // The runtime's own catch test: can an exception of Type be caught as target?
    return target.__do_catch(Type, &adjusted, 1) ? adjusted : nullptr;
}

QStringList TThrownException::StackLines() const {
    QStringList lines;
    for (int i = 0; i < FrameCount; ++i) {
        const void* address = Frames[i];
        QString line = QStringLiteral("[%1]").arg(reinterpret_cast<quintptr>(address), 16, 16,
                                                  QLatin1Char('0'));
        Dl_info info{};
        if (dladdr(address, &info) && info.dli_sname) {
            const auto offset = reinterpret_cast<const char*>(address) -
                                reinterpret_cast<const char*>(info.dli_saddr);
            line += QStringLiteral(" %1 + 0x%2").arg(Demangle(info.dli_sname)).arg(offset, 0, 16);
        }
        lines << line;
    }
    return lines;
}

void IgnoreThrownType(const std::type_info& type) {
    TIgnoredTypes& ignored = IgnoredTypes();
    std::unique_lock<std::shared_mutex> guard(ignored.Lock);
    ignored.Types.push_back(&type);
}

void SetThrowHook(TThrowHook hook) {
    std::unique_lock<std::shared_mutex> guard(gHookLock);
    gHook = std::move(hook);
}

}  // namespace orvx::platform
