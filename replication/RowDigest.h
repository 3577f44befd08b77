#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "db/DMBaseUnit.h"
#include "db/FBQuery.h"
#include "platform/Errors.h"
#include "replication/CentralStatements.h"
#include "replication/CentralValueText.h"

namespace orvx::replication {

// A table whose contents the program cannot compare (a column the central table lacks, an ID
// of types whose texts are not foreseen): the message says why.
class ENotComparable : public EError {
public:
    using EError::EError;
};

// The digest of a pharmacy row as the central server computes it of the row that the transfer
// stores from it (RowDigestExpression): the values are the central server's own texts,
// foreseen by TCentralValueText. Raises ENotComparable when the central table lacks one of
// the pharmacy's columns.
class TRowDigester {
public:
    // listedName: the table as REPL_TABLES names it (DESCRIPTION of ARTICLE goes as NULL).
    // refuseUncarriable: a row with a character that the central connection cannot carry
    // gets no digest.
    TRowDigester(db::TDMBase& central, const QString& listedName,
                 const std::vector<db::TFBField>& fields,
                 const std::map<QString, db::TCentralColumn>& centralColumns,
                 bool refuseUncarriable);

    // The central names and forms, for the central server's side of the digests.
    const TDigestColumns& Columns() const { return FColumns; }
    // Whether every value of every column is foreseen (false: every row goes to the central
    // server to be compared).
    bool Foreseen() const { return FForeseen; }
    const TCentralValueText& Column(int index) const { return FTexts[std::size_t(index)]; }

    // The row's digest; false when one of its values is not foreseen, or (see above) holds
    // a character that the central connection cannot carry.
    bool Digest(const db::TFBQuery& row, quint32& digest);

private:
    TDigestColumns FColumns;
    std::vector<TCentralValueText> FTexts;
    std::vector<bool> FForeignText;  // text that the central connection may not carry
    bool FForeseen = true;
    std::string FBuffer;
    std::string FValue;
};

}  // namespace orvx::replication
