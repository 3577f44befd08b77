/*
 * Before the application object is created, picks a display platform with an offscreen fallback
 * and holds back the toolkit's messages while the platform is chosen. Reached, called after the
 * application exists, restores the previous message handler. It replays the held messages when a
 * desktop was found and drops them otherwise.
 */
#include "app/DesktopSession.h"

#include <QGuiApplication>
#include <QStringList>
#include <cstring>
#include <vector>

#include "platform/Paths.h"

namespace orvx::app {
namespace {

const char kFallbackPlatform[] = "offscreen";

// What the toolkit says while it looks for a display; said after all when one is found.
struct TBufferedMessage {
    QtMsgType type;
    QString text;
    QByteArray file, function, category;
};
// Filled only while the handler is installed. It is emptied by the first call to Reached.
std::vector<TBufferedMessage> gBuffered;

void BufferMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    gBuffered.push_back({type, text, context.file, context.function, context.category});
}

// Detects a platform chosen by the user, through either spelling of the platform option or a
// non-empty QT_QPA_PLATFORM.
bool PlatformChosenByUser(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return true;
        }
    }
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

TDesktopSession::TDesktopSession(int argc, char** argv) {
    if (PlatformChosenByUser(argc, argv)) {
        return;  // the user's choice stands as it is
    }
    QStringList platforms;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        platforms << QStringLiteral("wayland");
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        platforms << QStringLiteral("xcb");
    }
    // When no display is named, MayBeReached is false, nothing is armed and the environment is
    // left untouched.
    if (platforms.isEmpty()) {
        FMayBeReached = false;
        return;
    }
    // The platforms are joined with ';' so the toolkit tries them in order, with offscreen last,
    // for example "wayland;xcb;offscreen".
    platforms << QString::fromLatin1(kFallbackPlatform);
    qputenv("QT_QPA_PLATFORM", platforms.join(QLatin1Char(';')).toLatin1());
    FFallbackArmed = true;
    FPreviousHandler = qInstallMessageHandler(BufferMessage);
}

TDesktopSession::~TDesktopSession() {
    // Restores the previous handler only if Reached never ran.
    if (FFallbackArmed && !FFinished) {
        qInstallMessageHandler(FPreviousHandler);
    }
}

bool TDesktopSession::Reached() {
    if (!FFallbackArmed) {
        return FMayBeReached;
    }
    // A desktop counts as reached whenever the platform in use is anything other than offscreen.
    const bool reached = QGuiApplication::platformName() != QLatin1String(kFallbackPlatform);
    if (!FFinished) {
        FFinished = true;
        qInstallMessageHandler(FPreviousHandler);
        if (reached) {
            for (const TBufferedMessage& message : gBuffered) {
                const QMessageLogContext context(message.file.constData(), 0,
                                                 message.function.constData(),
                                                 message.category.constData());
                qt_message_output(message.type, context, message.text);
            }
        }
        gBuffered.clear();
    }
    return reached;
}

QString TDesktopSession::NoDesktopMessage() {
    return platform::ExeFileName() +
           QStringLiteral(
               ": the window program needs a desktop session and none could be "
               "opened; without one use --transfer <pharmacy id>, --check "
               "<pharmacy id> or --schedule (see --help).");
}

}  // namespace orvx::app
