#pragma once

#include <QString>
#include <QVariant>

#include "db/FBQuery.h"

namespace orvx::replication {

// The central statement text of one pharmacy value, by fixed rules that do not depend on
// any regional or program-wide format: NULL; quoted text (backslashes and quotes doubled,
// NUL as \0) for CHAR, VARCHAR, text BLOB, DATE ("yyyy-MM-dd"), TIME ("hh:mm:ss") and
// TIMESTAMP (the date, and the time unless it is midnight); digits for integers and
// NUMERIC/DECIMAL (no trailing zeros, no point for whole values); floating values with up to
// 15 significant digits, or the shortest text that reads back to the same value where 15
// digits do not hold it (the single-precision value for FLOAT), with the exponent form below
// 0.00001 or beyond 15 integer digits; X'…' for binary BLOBs and OCTETS. A TIME or TIMESTAMP
// bound for a central column with fractions of a second gets its fraction, up to that many
// digits (fractionDigits), where it is not zero.
QString ValueText(const db::TFBField& field, const QVariant& value, int fractionDigits = 0);

// A scaled integer as its decimal text: 1250 with scale -2 is "12.5".
QString ScaledIntegerText(qint64 value, int scale);

// A floating value with up to 15 significant digits (1E20, 1.5E-7, 0.1), or the shortest
// text that reads back to it where 15 digits do not hold it (0.30000000000000004).
QString FloatText(double value);

// A single-precision value by its own shortest text (1.1, not 1.10000002384186).
QString SingleFloatText(float value);

}  // namespace orvx::replication
