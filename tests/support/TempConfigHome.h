#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace orvx::test {

// Points $XDG_CONFIG_HOME at a temporary folder while it lives, so that the registry store
// (and anything else kept in the user's configuration folder) starts empty.
class TTempConfigHome {
public:
    TTempConfigHome();
    ~TTempConfigHome();
    TTempConfigHome(const TTempConfigHome&) = delete;
    TTempConfigHome& operator=(const TTempConfigHome&) = delete;

    QString Path() const { return FDir.path(); }
    // The file that holds a hive, e.g. "HKEY_CURRENT_USER".
    QString HiveFile(const QString& hive) const;

private:
    QTemporaryDir FDir;
    QByteArray FOldValue;
    bool FHadValue;
};

}  // namespace orvx::test
