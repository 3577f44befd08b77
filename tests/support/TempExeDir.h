#pragma once

#include <QString>
#include <QTemporaryDir>

namespace orvx::test {

// A temporary folder that stands in for the executable's folder while it lives: the
// configuration file, the tasks file and the logs go there.
class TTempExeDir {
public:
    explicit TTempExeDir(const QString& exeName = QStringLiteral("ocentral_repl_fixer"));
    ~TTempExeDir();

    // The folder with a trailing separator.
    QString Path() const;
    QString File(const QString& name) const { return Path() + name; }

    void WriteFile(const QString& name, const QByteArray& bytes) const;
    QByteArray ReadFile(const QString& name) const;

private:
    QTemporaryDir FDir;
};

}  // namespace orvx::test
