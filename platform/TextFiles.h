#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace orvx::platform {

// How a text file's bytes were written, so that it can be written back the same way.
enum class TTextEncoding {
    Utf8,     // valid UTF-8 (plain ASCII included); new files
    Utf8Bom,  // UTF-8 after its byte order mark
    Cp1251,   // anything that is not valid UTF-8: the Cyrillic ANSI code page of Windows
    Utf16LE,  // after the byte order mark FF FE
    Utf16BE,  // after the byte order mark FE FF
};

struct TDecodedText {
    QString Text;  // without the byte order mark
    TTextEncoding Encoding = TTextEncoding::Utf8;
};

// Every byte string decodes, and encodes back to the same bytes.
TDecodedText DecodeText(const QByteArray& bytes);

// std::nullopt when the encoding cannot hold a character of the text (cp1251 only).
std::optional<QByteArray> EncodeText(const QString& text, TTextEncoding encoding);

// The outcome of reading a file that may be missing.
struct TFileRead {
    bool Exists = false;
    QByteArray Bytes;
    QString Error;  // empty when the file was read (or does not exist)
};

// Reads a regular file of at most maxBytes. A FIFO, a device, a folder or a larger file is
// not read (and never blocks): Error says why. A missing file is no error.
TFileRead ReadRegularFile(const QString& fileName, qint64 maxBytes);

// Replaces the file's content: through a new file renamed over the old one (keeping the
// old one's permissions), or, where the folder does not allow a new file, by writing the
// file in place. Returns the reason of a failure, empty on success.
QString WriteFileReplacing(const QString& fileName, const QByteArray& bytes);

// A file the program could not save: one activity log entry, and the same text on
// standard error (the program saves its files at its end).
void ReportSaveFailure(const QString& fileName, const QString& reason);

}  // namespace orvx::platform
