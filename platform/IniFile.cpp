#include "platform/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <limits>
#include <optional>

namespace orvx::platform {
namespace {

// "[name]" gives name; any other line gives a null string.
QString SectionName(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
        return trimmed.mid(1, trimmed.size() - 2).trimmed();
    }
    return {};
}

bool IsComment(const QString& trimmed) {
    return trimmed.startsWith(QLatin1Char(';'));
}

}  // namespace

std::optional<int> ParseIniInteger(const QString& text) {
    QString digits = text.trimmed();
    bool negative = false;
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
    if (base == 16 && !negative && value > std::numeric_limits<int>::max() &&
        value <= std::numeric_limits<quint32>::max()) {
        return static_cast<int>(static_cast<quint32>(value));  // hex spells the bit pattern
    }
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName)) {
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return;  // a missing file reads as empty
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty()) {
        return;
    }
    const qsizetype firstLf = text.indexOf(QLatin1Char('\n'));
    if (firstLf >= 0 && (firstLf == 0 || text[firstLf - 1] != QLatin1Char('\r'))) {
        FLineEnd = QStringLiteral("\n");
    }
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    FLines = normalised.split(QLatin1Char('\n'));
    if (!FLines.isEmpty() && FLines.last().isEmpty()) {
        FLines.removeLast();  // the end of the last line, not a line of its own
    }
}

TIniFile::Position TIniFile::Find(const QString& section, const QString& key) const {
    Position pos;
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const QString name = SectionName(FLines[i]);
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
        const QString trimmed = FLines[i].trimmed();
        if (trimmed.isEmpty() || IsComment(trimmed)) {
            continue;
        }
        pos.sectionEnd = i + 1;
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        const QString lineKey = (eq < 0 ? trimmed : trimmed.left(eq)).trimmed();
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
    const QString& line = FLines[pos.keyLine];
    QString value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    // The profile functions drop one pair of enclosing quotes.
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    if (!KeyExists(section, key)) {
        return defaultValue;
    }
    return ParseIniInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool TIniFile::KeyExists(const QString& section, const QString& key) const {
    return Find(section, key).keyLine >= 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    const QString line = key + QLatin1Char('=') + value;
    const Position pos = Find(section, key);
    if (pos.keyLine >= 0) {
        FLines[pos.keyLine] = line;
    } else if (pos.sectionLine >= 0) {
        FLines.insert(pos.sectionEnd, line);
    } else {
        if (!FLines.isEmpty() && !FLines.last().trimmed().isEmpty()) {
            FLines.append(QString());
        }
        FLines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        FLines.append(line);
    }
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

bool TIniFile::Save() const {
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QString text;
    for (const QString& line : FLines) {
        text += line + FLineEnd;
    }
    file.write(text.toUtf8());
    return file.commit();
}

}  // namespace orvx::platform
