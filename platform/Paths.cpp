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

ExeLocation ReadRealExe() {
    QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // The link reads "<path> (deleted)" once the file has been replaced; the name is still
    // the program's own.
    const QLatin1String deleted(" (deleted)");
    if (path.endsWith(deleted) && !QFileInfo::exists(path)) {
        path.chop(deleted.size());
    }
    const QFileInfo info(path);
    return {info.absolutePath(), info.fileName()};
}

// Taken once, when the program starts: an upgrade may replace the executable while it runs.
const ExeLocation& RealExe() {
    static const ExeLocation location = ReadRealExe();
    return location;
}
[[maybe_unused]] const ExeLocation& gRealExeAtStart = RealExe();

// OCENTRAL_DIR made absolute; empty when it is not set.
const QString& FilesDirFromEnvironment() {
    static const QString dir = [] {
        const QString named = qEnvironmentVariable("OCENTRAL_DIR");
        return named.isEmpty() ? QString() : QDir(named).absolutePath();
    }();
    return dir;
}

}  // namespace

QString ExeDir() {
    QString dir = Override().dir;
    if (dir.isEmpty()) {
        dir = FilesDirFromEnvironment().isEmpty() ? RealExe().dir : FilesDirFromEnvironment();
    }
    if (!dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    return dir;
}

QString ExeFileName() {
    return Override().dir.isEmpty() ? RealExe().fileName : Override().fileName;
}

QString ExePath() {
    const ExeLocation& location = Override().dir.isEmpty() ? RealExe() : Override();
    return QDir(location.dir).filePath(location.fileName);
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
