/*
 * Makes a temporary folder pose as the executable's location by registering it with the platform
 * paths on construction and clearing that registration on destruction. Files are read and written
 * by name inside it.
 */
#include "tests/support/TempExeDir.h"

#include <QFile>

#include "platform/Paths.h"

namespace orvx::test {

TTempExeDir::TTempExeDir(const QString& exeName) {
    platform::SetExeLocationForTests(FDir.path(), exeName);
}

TTempExeDir::~TTempExeDir() {
    platform::SetExeLocationForTests(QString(), QString());
}

QString TTempExeDir::Path() const {
    // The trailing slash lets File append a bare name directly.
    return FDir.path() + QLatin1Char('/');
}

void TTempExeDir::WriteFile(const QString& name, const QByteArray& bytes) const {
    QFile file(File(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QByteArray TTempExeDir::ReadFile(const QString& name) const {
    QFile file(File(name));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

}  // namespace orvx::test
