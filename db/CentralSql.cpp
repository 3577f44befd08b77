/*
 * Builds pieces of statement text for the central database: quoted string literals, and
 * identifiers that stay bare when plain and not reserved and are put in backquotes otherwise. The
 * reserved-word test itself comes from the caller or from TDMBase::IsReservedWord. A fixed set of
 * candidate words is also supplied, built once.
 */
#include "db/CentralSql.h"

#include <QStringList>

#include "db/DMBaseUnit.h"

namespace orvx::db {

// For O'B\x the run up to and including the quote is copied and the quote written again, and
// likewise for the backslash, giving 'O''B\\x'; an empty text gives ''.
QString CentralLiteral(const QString& text) {
    // One pass: backslashes and quotes doubled, NUL written as \0, the whole in quotes.
    QString quoted;
    // Leaves room for a few escapes; more only make the string grow.
    quoted.reserve(text.size() + 8);
    quoted += QLatin1Char('\'');
    const QChar* begin = text.constData();
    const QChar* end = begin + text.size();
    const QChar* run = begin;
    for (const QChar* c = begin; c != end; ++c) {
        if (*c == QLatin1Char('\\') || *c == QLatin1Char('\'')) {
            quoted.append(run, c - run + 1);
            quoted += *c;
            run = c + 1;
        } else if (c->unicode() == 0) {
            quoted.append(run, c - run);
            quoted += QLatin1String("\\0");
            run = c + 1;
        }
    }
    // Copies the tail after the last escape, or the whole text when nothing needed one.
    quoted.append(run, end - run);
    quoted += QLatin1Char('\'');
    return quoted;
}

// Plain means an ASCII letter first, then only ASCII letters, digits, _ and $. Amount_1 and x$
// pass; 1st, an empty name and any Cyrillic name fail.
bool IsPlainIdentifier(const QString& name) {
    if (name.isEmpty() || !(name[0].isLetter() && name[0].unicode() < 128)) {
        return false;
    }
    for (const QChar c : name) {
        const bool ascii = c.unicode() < 128;
        if (!(ascii && (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$')))) {
            return false;
        }
    }
    return true;
}

// Backquotes inside are doubled: a`b becomes `a``b`.
QString QuotedCentralName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

QString CentralIdentifier(const QString& name,
                          const std::function<bool(const QString&)>& isReserved) {
    // A reserved or non-plain name is quoted: with isReserved true for ORDER, ORDER becomes
    // `ORDER`, while Total stays bare.
    return IsPlainIdentifier(name) && !isReserved(name) ? name : QuotedCentralName(name);
}

QString CentralIdentifier(TDMBase& central, const QString& name) {
    return CentralIdentifier(
        name, [&central](const QString& plain) { return central.IsReservedWord(plain); });
}

const std::set<QString>& ReservedWordCandidates() {
    // Built on the first call only; the language makes that initialisation happen once, even with
    // threads.
    static const std::set<QString> words = [] {
        const QString list = QStringLiteral(
            "ACCESSIBLE ADD ALL ALTER ANALYZE AND AS ASC ASENSITIVE BEFORE BETWEEN BIGINT BINARY "
            "BLOB BOTH BY CALL CASCADE CASE CHANGE CHAR CHARACTER CHECK COLLATE COLUMN CONDITION "
            "CONSTRAINT CONTINUE CONVERT CREATE CROSS CUBE CUME_DIST CURRENT_DATE CURRENT_ROLE "
            "CURRENT_TIME CURRENT_TIMESTAMP CURRENT_USER CURSOR DATABASE DATABASES DAY_HOUR "
            "DAY_MICROSECOND DAY_MINUTE DAY_SECOND DEC DECIMAL DECLARE DEFAULT DELAYED DELETE "
            "DENSE_RANK DESC DESCRIBE DETERMINISTIC DISTINCT DISTINCTROW DIV DOUBLE DROP DUAL "
            "EACH ELSE ELSEIF EMPTY ENCLOSED ESCAPED EXCEPT EXISTS EXIT EXPLAIN FALSE FETCH "
            "FIRST_VALUE FLOAT FLOAT4 FLOAT8 FOR FORCE FOREIGN FROM FULLTEXT FUNCTION GENERATED "
            "GET GRANT GROUP GROUPING GROUPS HAVING HIGH_PRIORITY HOUR_MICROSECOND HOUR_MINUTE "
            "HOUR_SECOND IF IGNORE IN INDEX INFILE INNER INOUT INSENSITIVE INSERT INT INT1 INT2 "
            "INT3 INT4 INT8 INTEGER INTERSECT INTERVAL INTO IS ITERATE JOIN JSON_TABLE KEY KEYS "
            "KILL LAG LAST_VALUE LATERAL LEAD LEADING LEAVE LEFT LIKE LIMIT LINEAR LINES LOAD "
            "LOCALTIME LOCALTIMESTAMP LOCK LONG LONGBLOB LONGTEXT LOOP LOW_PRIORITY MATCH "
            "MAXVALUE MEDIUMBLOB MEDIUMINT MEDIUMTEXT MIDDLEINT MINUTE_MICROSECOND MINUTE_SECOND "
            "MOD MODIFIES NATURAL NOT NO_WRITE_TO_BINLOG NTH_VALUE NTILE NULL NUMERIC OF OFFSET "
            "ON OPTIMIZE OPTION OPTIONALLY OR ORDER OUT OUTER OUTFILE OVER PARTITION "
            "PERCENT_RANK POSITION PRECISION PRIMARY PROCEDURE PURGE RANGE RANK READ READS "
            "READ_WRITE REAL RECURSIVE REFERENCES REGEXP RELEASE RENAME REPEAT REPLACE REQUIRE "
            "RESIGNAL RESTRICT RETURN RETURNING REVOKE RIGHT RLIKE ROW ROWS ROW_NUMBER SCHEMA "
            "SCHEMAS SECOND_MICROSECOND SELECT SENSITIVE SEPARATOR SET SHOW SIGNAL SLOW SMALLINT "
            "SPATIAL SPECIFIC SQL SQLEXCEPTION SQLSTATE SQLWARNING SQL_BIG_RESULT "
            "SQL_CALC_FOUND_ROWS SQL_SMALL_RESULT SSL STARTING STORED STRAIGHT_JOIN SYSTEM TABLE "
            "TERMINATED THEN TINYBLOB TINYINT TINYTEXT TO TRAILING TRIGGER TRUE UNDO UNION "
            "UNIQUE UNLOCK UNSIGNED UPDATE USAGE USE USING UTC_DATE UTC_TIME UTC_TIMESTAMP "
            "VALUES VARBINARY VARCHAR VARCHARACTER VARYING VIRTUAL WHEN WHERE WHILE WINDOW WITH "
            "WRITE XOR YEAR_MONTH ZEROFILL");
        // Splitting skips empty parts, so doubled spaces between joined pieces add no empty word.
        // The set compares with case, and every entry is upper case.
        const QStringList split = list.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return std::set<QString>(split.begin(), split.end());
    }();
    return words;
}

}  // namespace orvx::db
