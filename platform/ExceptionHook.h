#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <typeinfo>

namespace orvx::platform {

// What the hook knows of an exception at the moment it is thrown.
struct TThrownException {
    const std::type_info* Type = nullptr;
    void* Object = nullptr;
    // Readable class name, for example "orvx::EDatabaseError".
    QString ClassName() const;
    // The object as T when it is one (or derives from it), else nullptr.
    template <typename T>
    const T* As() const {
        return static_cast<const T*>(CastTo(typeid(T)));
    }
    // The call stack at the throw, innermost frame first, one line per frame: the address
    // in square brackets, then the function and offset where the symbols tell them.
    QStringList StackLines() const;

    void* const* Frames = nullptr;
    int FrameCount = 0;

private:
    const void* CastTo(const std::type_info& target) const;
};

using TThrowHook = std::function<void(const TThrownException&)>;

// Installs the routine that sees every C++ exception when it is thrown, on the throwing
// thread, whether or not it is caught later; an empty routine removes it.
void SetThrowHook(TThrowHook hook);

}  // namespace orvx::platform
