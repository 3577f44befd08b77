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
    // The bare class name, without namespaces: "EDatabaseError", "out_of_range".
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

// Installs the routine that sees every C++ exception that the program's own code throws,
// when it is thrown, on the throwing thread, whether or not it is caught later; an empty
// routine removes it. Exceptions that a client library (the Firebird client, an ODBC
// driver) throws from its own code are not shown: such libraries throw and catch them
// inside themselves. What the C++ runtime throws on the program's behalf (std::vector::at,
// operator new) counts as the program's.
void SetThrowHook(TThrowHook hook);

// Exceptions of this type (or derived from it) are not shown to the hook either: the type
// of a client library that its header code throws inside the program and that the program
// turns into an error of its own at once (which is then shown).
void IgnoreThrownType(const std::type_info& type);

}  // namespace orvx::platform
