/*
 * Keeps an INI file in memory as a list of lines, each with its own line end, read and decoded
 * once by the constructor. Find is the single scan that every read and write goes through: it
 * gives the section header, the key's line and the end of the section. Reads turn the text after
 * '=' into a value with ValueOf. Writes put a quoted text from StoredText into FLines, in place or
 * through Insert. Save joins the lines and writes them in the encoding DecodeText reported,
 * falling back to UTF-8.
 */
#include "platform/IniFile.h"

#include <limits>
#include <optional>

#include "platform/Errors.h"

namespace orvx::platform {
namespace {

// "[name]" gives name; any other line gives a null string.
QString SectionName(const QString& line) {
    // Trimming lets indented headers count, and "[ Main ]" gives "Main".
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    }
    return {};
}

bool IsComment(const QString& trimmed) {
    return trimmed.startsWith(QLatin1Char(';'));
}

bool IsQuote(QChar c) {
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// What ReadString makes of a value text: blanks at its ends and one pair of enclosing
// quotes removed, as the profile functions do.
QString ValueOf(const QString& stored) {
    QString value = stored.trimmed();
    // "'a b'" gives a b, while "\"x'" keeps both marks because they differ; a lone quote is
    // shorter than two characters and stays.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

// The text that ValueOf turns back into value.
QString StoredText(const QString& value) {
    // " x" is stored as "\" x\"", and "\"q\"" as "\"\"q\"\"", from which ValueOf strips one pair
    // back to "\"q\"".
    const bool blankAtEnds =
        !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool ownQuotes =
        value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front();
    return blankAtEnds || ownQuotes ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

}  // namespace

std::optional<int> ParseIniInteger(const QString& text) {
    QString digits = text.trimmed();
    bool negative = false;
    // The sign is taken before the base prefix, so "-0x10" gives -16.
    if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(0, 1);
    }
    int base = 10;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits.remove(0, 2);
    } else if (digits.startsWith(QLatin1Char('$'))) {
        base = 16;
        digits.remove(0, 1);
    }
    // This rejects "0x" or "-" with nothing after them, and a second sign such as "--5" that
    // toLongLong would otherwise accept.
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('-')) ||
        digits.startsWith(QLatin1Char('+'))) {
        return std::nullopt;
    }
    bool ok = false;
    const qlonglong magnitude = digits.toLongLong(&ok, base);
    if (!ok) {
        return std::nullopt;
    }
    const qlonglong value = negative ? -magnitude : magnitude;
    // A hex magnitude above INT_MAX but within 32 bits becomes its bit pattern: "0xFFFFFFFF" gives
    // -1 and "$80000000" gives INT_MIN.
    if (base == 16 && !negative && value > std::numeric_limits<int>::max() &&
        value <= std::numeric_limits<quint32>::max()) {
        return static_cast<int>(static_cast<quint32>(value));  // hex spells the bit pattern
    }
    // Decimal "3000000000" lands here and yields nullopt, so ReadInteger falls back to its
    // default.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {
    const TFileRead read = ReadRegularFile(FFileName, kMaxFileSize);
    if (!read.Error.isEmpty()) {
        throw EError(QStringLiteral("Cannot read the configuration file \"%1\": %2")
                         .arg(FFileName, read.Error));
    }
    const TDecodedText decoded = DecodeText(read.Bytes);
    FEncoding = decoded.Encoding;
    const QString& text = decoded.Text;
    // CR LF, LF and CR all end a line; each line keeps its own end.
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\r') &&
               text[end] != QLatin1Char('\n')) {
            ++end;
        }
        // "\r\n" is one end, but "\n\r" makes two lines, because CR is only taken before LF:
        // "a\n\rb" gives "a" ending "\n", "" ending "\r", and "b".
        qsizetype next = end;
        if (next < text.size() && text[next] == QLatin1Char('\r')) {
            ++next;
        }
        if (next < text.size() && text[next] == QLatin1Char('\n')) {
            ++next;
        }
        // A file ending in a line break gets no extra empty line; an unterminated last line gets
        // an empty End.
        FLines.append({text.mid(start, end - start), text.mid(end, next - end)});
        start = next;
    }
    // New lines copy the first end found; a file without any line break keeps the "\r\n" default.
    for (const TLine& line : FLines) {
        if (!line.End.isEmpty()) {
            FLineEnd = line.End;
            break;
        }
    }
}

// Only the first section of a name is searched, since the scan stops at the next header after it.
// sectionEnd moves past each non-blank, non-comment line, so blank lines and comments after the
// last key lie outside it.
TIniFile::Position TIniFile::Find(const QString& section, const QString& key) const {
    Position pos;
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const QString name = SectionName(FLines[i].Text);
        if (!name.isNull()) {
            if (pos.sectionLine >= 0) {
                break;  // the next section starts
            }
            if (name.compare(section, Qt::CaseInsensitive) == 0) {
                pos.sectionLine = i;
                pos.sectionEnd = i + 1;
            }
            continue;
        }
        if (pos.sectionLine < 0) {
            continue;
        }
        const QString trimmed = FLines[i].Text.trimmed();
        if (trimmed.isEmpty() || IsComment(trimmed)) {
            continue;
        }
        pos.sectionEnd = i + 1;
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        const QString lineKey = (eq < 0 ? trimmed : trimmed.left(eq)).trimmed();
        // Lines without '=' still extend the section but never match; with duplicate keys the
        // first one wins.
        if (pos.keyLine < 0 && eq >= 0 && lineKey.compare(key, Qt::CaseInsensitive) == 0) {
            pos.keyLine = i;
        }
    }
    return pos;
}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    const Position pos = Find(section, key);
    if (pos.keyLine < 0) {
        return defaultValue;
    }
    const QString& line = FLines[pos.keyLine].Text;
    // Everything after the first '=' is the value, so "a=b=c" reads as "b=c".
    return ValueOf(line.mid(line.indexOf(QLatin1Char('=')) + 1));
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    // An empty or malformed value also falls back to the default, through ParseIniInteger's
    // nullopt.
    if (!KeyExists(section, key)) {
        return defaultValue;
    }
    return ParseIniInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool TIniFile::KeyExists(const QString& section, const QString& key) const {
    return Find(section, key).keyLine >= 0;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
        return false;
    }
    const Position pos = Find(section, key);
    // The comparison uses the decoded value, so "k = \"x\"" written with "x" keeps its spacing and
    // quotes.
    if (pos.keyLine >= 0 && ReadString(section, key, QString()) == value) {
        return true;  // unchanged: the line keeps its bytes
    }
    // A replaced line is rebuilt from the caller's spelling of the key, with no blanks around '='.
    const QString line = key + QLatin1Char('=') + StoredText(value);
    if (pos.keyLine >= 0) {
        FLines[pos.keyLine].Text = line;
    } else if (pos.sectionLine >= 0) {
        // The new key goes after the last key, ahead of any trailing blank lines or comments of
        // the section.
        Insert(pos.sectionEnd, line);
    } else {
        // A blank line separates a new section from a non-blank last line.
        if (!FLines.isEmpty() && !FLines.last().Text.trimmed().isEmpty()) {
            Insert(FLines.size(), QString());
        }
        Insert(FLines.size(), QLatin1Char('[') + section + QLatin1Char(']'));
        Insert(FLines.size(), line);
    }
    return true;
}

void TIniFile::Insert(qsizetype index, const QString& text) {
    FLines.insert(index, {text, FLineEnd});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

bool TIniFile::Save(QString* reason) const {
    QString text;
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const TLine& line = FLines[i];
        // A last line without an end gets one when a line was added after it.
        const bool last = i == FLines.size() - 1;
        // An unterminated last line stays unterminated while it is still last; once lines follow
        // it, it gets FLineEnd.
        text += line.Text + (line.End.isEmpty() && !last ? FLineEnd : line.End);
    }
    // Text the file's code page cannot hold turns the file into UTF-8: nothing is lost.
    const QByteArray bytes =
        EncodeText(text, FEncoding).value_or(*EncodeText(text, TTextEncoding::Utf8));
    const QString error = WriteFileReplacing(FFileName, bytes);
    // On success *reason is set to the empty error text.
    if (reason) {
        *reason = error;
    }
    return error.isEmpty();
}

}  // namespace orvx::platform
