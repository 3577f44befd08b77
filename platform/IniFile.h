#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orvx::platform {

// An INI profile file that behaves as the platform's private-profile functions do:
// section and key names are compared without regard to case, a written key replaces its
// value in place (so the key order of an existing file stays), keys, sections and comments
// the program does not know are kept, and a new key goes to the end of its section (a new
// section to the end of the file). Changes stay in memory until Save, which writes a new
// file and renames it over the old one, so a failed save never leaves a truncated file.
class TIniFile {
public:
    explicit TIniFile(QString fileName);

    const QString& FileName() const { return FFileName; }

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;
    // Decimal, or hexadecimal after "0x"/"$"; any other text (or a value beyond 32 bits)
    // yields the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool KeyExists(const QString& section, const QString& key) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);

    bool Save() const;

private:
    struct Position {
        qsizetype sectionLine = -1;  // the header line, -1 when the section is missing
        qsizetype keyLine = -1;      // the key's line, -1 when the key is missing
        qsizetype sectionEnd = -1;   // the line after the section's last key
    };
    Position Find(const QString& section, const QString& key) const;

    QString FFileName;
    QStringList FLines;
    QString FLineEnd = QStringLiteral("\r\n");
};

// The text of an integer value read as the profile functions' callers expect.
std::optional<int> ParseIniInteger(const QString& text);

}  // namespace orvx::platform
