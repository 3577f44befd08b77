// The C++ runtime's throw entry point: every throw expression calls it. The program's own
// definition takes precedence over the runtime library's, so the hook sees each exception
// on the throwing thread before the original entry unwinds the stack. (Kept apart from
// <cxxabi.h>, which declares the entry too.)
#include <dlfcn.h>

#include <cstdlib>
#include <typeinfo>

namespace orvx::platform {
void CallThrowHook(void* object, std::type_info* type);
}

namespace {

using TCxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

TCxaThrow OriginalThrow() {
    static const auto original = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return original;
}

}  // namespace

extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
    orvx::platform::CallThrowHook(object, type);
    OriginalThrow()(object, type, destructor);
    std::abort();  // the original never returns
}
