#include "platform/ExceptionHook.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace orvx::platform {
namespace {

std::shared_mutex gHookLock;
TThrowHook gHook;
thread_local bool tInsideHook = false;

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
    return Type ? Demangle(Type->name()) : QString();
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

void SetThrowHook(TThrowHook hook) {
    std::unique_lock<std::shared_mutex> guard(gHookLock);
    gHook = std::move(hook);
}

}  // namespace orvx::platform
