#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

namespace orvx::tasks {

// The last scheduled run of one pharmacy.
struct TPharmacyRunStatus {
    int PharmId = 0;
    QDateTime Start;
    QDateTime End;
    bool Succeeded = false;
    qint64 Rows = 0;
    QString Message;  // why it failed; empty after a success
};

// "ocentral_repl_fixer_status.json" beside the executable: every pharmacy's last scheduled
// run, for monitoring (--status). Each record rewrites the file whole through a temporary
// file, so that a reader never sees half of it.
class TRunStatusFile {
public:
    static QString FileName();

    // Replaces the pharmacy's entry; a file that cannot be written goes to the activity log.
    void Record(const TPharmacyRunStatus& status) const;
    // The entries in pharmacy order; empty without a file. Raises EError, naming the file,
    // when it cannot be read or is not a status file.
    static std::vector<TPharmacyRunStatus> Read();
};

}  // namespace orvx::tasks
