#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace orvx::platform {

// Conversion between the program's text (UTF-16 QString, UTF-8 outside) and the Cyrillic
// ANSI code page 1251 that both database connections speak. The one byte that cp1251
// leaves undefined (0x98) maps to U+0098 and back, so every byte string survives a round
// trip.
QString FromCp1251(const QByteArray& bytes);

// Every character must have a cp1251 byte; std::nullopt when one does not.
std::optional<QByteArray> ToCp1251Strict(const QString& text);

// Characters without a cp1251 byte become '?'.
QByteArray ToCp1251(const QString& text);

// The first character of text that has no cp1251 byte, if any.
std::optional<QChar> FirstUnmappableCp1251(const QString& text);

// The bytes as UTF-8; std::nullopt when they are not valid UTF-8.
std::optional<QString> FromUtf8Strict(const QByteArray& bytes);

}  // namespace orvx::platform
