#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace orvx::platform {
namespace {

struct ExeLocation {
    QString dir;
    QString fileName;
};

ExeLocation& Override() {
    static ExeLocation location;
    return location;
}

QFileInfo RealExe() {
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
}

}  // namespace

QString ExeDir() {
    QString dir = Override().dir.isEmpty() ? RealExe().absolutePath() : Override().dir;
    if (!dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    return dir;
}

QString ExeFileName() {
    return Override().dir.isEmpty() ? RealExe().fileName() : Override().fileName;
}

void SetExeLocationForTests(const QString& dir, const QString& fileName) {
    Override() = {dir, fileName};
}

QString IncludeTrailingBackslash(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'))) {
        return path;
    }
    // The folder's own separator: "/" for a folder written the Linux way, else "\".
    const bool slashes = path.lastIndexOf(QLatin1Char('/')) > path.lastIndexOf(QLatin1Char('\\'));
    return path + (slashes ? QLatin1Char('/') : QLatin1Char('\\'));
}

bool ForceDirectories(const QString& path) {
    return !path.isEmpty() && QDir().mkpath(path);
}

}  // namespace orvx::platform
