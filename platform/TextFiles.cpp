/*
 * Decodes, encodes, reads and writes text files. DecodeText picks the encoding from a byte order
 * mark, then from whether the bytes are strict UTF-8, and otherwise falls back to cp1251.
 * EncodeText takes that same encoding value back, so a caller can keep it alongside the text and
 * save in the file's own format. ReadRegularFile opens without blocking and stops reading once
 * past its limit. WriteFileReplacing replaces a file through QSaveFile and then restores the old
 * owner and mode.
 */
#include "platform/TextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/LogFiles.h"

namespace orvx::platform {
namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");
const QByteArray kUtf16LEBom("\xFF\xFE");
const QByteArray kUtf16BEBom("\xFE\xFF");

// The 16-bit units as they stand: any unit sequence, paired or not, survives a round trip.
QString FromUtf16Units(const QByteArray& bytes, bool bigEndian) {
    QString text;
    // Half the byte count, rounded down; DecodeText passes only an even size here, so no byte is
    // dropped.
    text.resize(bytes.size() / 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        // Example: bytes 41 00 give U+0041 little-endian and U+4100 big-endian; unpaired
        // surrogates are stored unchanged.
        text[i] = QChar(bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
    }
    return text;
}

QByteArray ToUtf16Units(const QString& text, bool bigEndian) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        // Each unit is split into its two bytes without checking surrogate pairs, so text from
        // FromUtf16Units comes back byte for byte.
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

TDecodedText DecodeText(const QByteArray& bytes) {
    // An odd number of bytes after a UTF-16 mark is no UTF-16 text.
    if (bytes.startsWith(kUtf16LEBom) && bytes.size() % 2 == 0) {
        // The mark is dropped from the text; the returned encoding records it so EncodeText writes
        // it back.
        return {FromUtf16Units(bytes.mid(2), false), TTextEncoding::Utf16LE};
    }
    if (bytes.startsWith(kUtf16BEBom) && bytes.size() % 2 == 0) {
        return {FromUtf16Units(bytes.mid(2), true), TTextEncoding::Utf16BE};
    }
    const bool bom = bytes.startsWith(kUtf8Bom);
    // A UTF-8 mark followed by invalid UTF-8 falls through to cp1251, and the mark's bytes then
    // stay in the decoded text.
    if (auto text = FromUtf8Strict(bom ? bytes.mid(kUtf8Bom.size()) : bytes)) {
        return {*text, bom ? TTextEncoding::Utf8Bom : TTextEncoding::Utf8};
    }
    // Reached for any bytes that are not valid UTF-8, including an odd-sized file after a UTF-16
    // mark.
    return {FromCp1251(bytes), TTextEncoding::Cp1251};
}

std::optional<QByteArray> EncodeText(const QString& text, TTextEncoding encoding) {
    switch (encoding) {
        case TTextEncoding::Utf8:
            return text.toUtf8();
        case TTextEncoding::Utf8Bom:
            return kUtf8Bom + text.toUtf8();
        case TTextEncoding::Cp1251:
            return ToCp1251Strict(text);
        case TTextEncoding::Utf16LE:
            return kUtf16LEBom + ToUtf16Units(text, false);
        case TTextEncoding::Utf16BE:
            return kUtf16BEBom + ToUtf16Units(text, true);
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return std::nullopt;
}

TFileRead ReadRegularFile(const QString& fileName, qint64 maxBytes) {
    TFileRead result;
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    const int fd =
        ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved before ErrnoText runs code that may change it.
        const int error = errno;
        // ENOENT, or ENOTDIR for a path part that is not a folder, means a missing file with no
        // error; any other failure, such as a denied permission, counts as an existing file that
        // could not be read.
        result.Exists = error != ENOENT && error != ENOTDIR;
        if (result.Exists) {
            result.Error = ErrnoText(error);
        }
        return result;
    }
    result.Exists = true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.Error = ErrnoText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        result.Error = QStringLiteral("not a regular file");
    } else if (info.st_size > maxBytes) {
        result.Error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    } else {
        // Read to the end, but never more than one byte beyond the limit (the file may grow).
        QByteArray bytes;
        char chunk[65536];
        while (bytes.size() <= maxBytes) {
            // A short read is appended and the loop goes on until read returns 0 at end of file;
            // EINTR repeats the same read.
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                result.Error = ErrnoText(errno);
                break;
            }
            if (got == 0) {
                break;
            }
            bytes.append(chunk, got);
        }
        // A file that grew past the limit after fstat is refused the same way as one that was
        // already too large.
        if (result.Error.isEmpty() && bytes.size() > maxBytes) {
            result.Error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        }
        if (result.Error.isEmpty()) {
            // Bytes stays empty on any error, so callers test Error rather than Bytes.
            result.Bytes = bytes;
        }
    }
    ::close(fd);
    return result;
}

QString WriteFileReplacing(const QString& fileName, const QByteArray& bytes) {
    struct stat before {};
    // The old owner and mode are taken before QSaveFile creates its replacement.
    const bool existed = ::stat(QFile::encodeName(fileName).constData(), &before) == 0;
    QSaveFile file(fileName);
    // A folder that the user may not write still lets a writable file be rewritten.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        // Discards the partial new file, so the old content stays in place.
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return file.errorString();
    }
    // The new file has the old one's permissions; its owner too, where the user may set it
    // (an administrator's run must not take the file away from its user).
    struct stat after {};
    // Only when the new file's owner or group differs from the old one's, as after a rename over a
    // file made by another user; a direct in-place write keeps both, and nothing is changed.
    if (existed && ::stat(QFile::encodeName(fileName).constData(), &after) == 0 &&
        (after.st_uid != before.st_uid || after.st_gid != before.st_gid)) {
        // chown fails when an ordinary user tries to give the file away; that failure is ignored
        // and the mode is still restored.
        [[maybe_unused]] const int ignored =
            ::chown(QFile::encodeName(fileName).constData(), before.st_uid, before.st_gid);
        ::chmod(QFile::encodeName(fileName).constData(), before.st_mode & 07777);
    }
    // An empty string means success.
    return {};
}

void ReportSaveFailure(const QString& fileName, const QString& reason) {
    const QString text = QStringLiteral("Cannot save file \"%1\". %2").arg(fileName, reason);
    WriteActivityLog(text);
    const QByteArray line = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace orvx::platform
