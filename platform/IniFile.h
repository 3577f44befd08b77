#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "platform/TextFiles.h"

namespace orvx::platform {

// An INI profile file that behaves as the platform's private-profile functions do:
// section and key names are compared without regard to case, a written key replaces its
// value in place (so the key order of an existing file stays), keys, sections and comments
// the program does not know are kept, and a new key goes to the end of its section (a new
// section to the end of the file). The file is written back in the encoding and with the
// line ends it was read with; a line the program did not change keeps its bytes. Changes
// stay in memory until Save, which writes a new file and renames it over the old one, so a
// failed save never leaves a truncated file.
class TIniFile {
public:
    // A configuration larger than this is not a configuration.
    static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

    // Reads the file; a missing file reads as empty. Throws EError, naming the file, when it
    // exists but cannot be read: not a regular file (a FIFO, a device, a folder), larger
    // than kMaxFileSize, or not readable.
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return FFileName; }
    TTextEncoding Encoding() const { return FEncoding; }

    // The value with surrounding blanks and one pair of enclosing quotes removed.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Decimal, or hexadecimal after "0x"/"$"; any other text (or a value beyond 32 bits)
    // yields the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool KeyExists(const QString& section, const QString& key) const;

    // A value that ReadString would give back differently (blanks at its ends, enclosing
    // quotes of its own) is written in quotes. Writing the value a key already has leaves
    // its line as it is. A value with a line break (CR or LF) is refused and false
    // returned: it would end its line early and the rest would stand in the file as lines,
    // keys or sections of their own. The key then keeps its old text (a missing key stays
    // missing); the caller says what happened.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    // False, with the reason in *reason, when the file could not be written.
    bool Save(QString* reason = nullptr) const;

private:
    struct TLine {
        QString Text;
        QString End;  // "\r\n", "\n", "\r", or empty for a last line without one
    };
    struct Position {
        qsizetype sectionLine = -1;  // the header line, -1 when the section is missing
        qsizetype keyLine = -1;      // the key's line, -1 when the key is missing
        qsizetype sectionEnd = -1;   // the line after the section's last key
    };
    Position Find(const QString& section, const QString& key) const;
    void Insert(qsizetype index, const QString& text);

    QString FFileName;
    QList<TLine> FLines;
    QString FLineEnd = QStringLiteral("\r\n");  // for new lines: the file's own
    TTextEncoding FEncoding = TTextEncoding::Utf8;
};

// The text of an integer value read as the profile functions' callers expect.
std::optional<int> ParseIniInteger(const QString& text);

}  // namespace orvx::platform
