/*
 * Formats dates and times in fixed day-month-year and 24-hour patterns; DateTimeText joins the
 * date and long-time texts.
 */
#include "platform/DateTimeText.h"

namespace orvx::platform {

QString DateText(const QDate& date) {
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QString LongTimeText(const QTime& time) {
    return time.toString(QStringLiteral("hh:mm:ss"));
}

QString ShortTimeText(const QTime& time) {
    return time.toString(QStringLiteral("hh:mm"));
}

QString DateTimeText(const QDateTime& stamp) {
    QString text = DateText(stamp.date());
    // A stamp at exactly 00:00:00.000 gives the date alone; one millisecond later it gets "
    // 00:00:00".
    if (stamp.time().msecsSinceStartOfDay() != 0) {
        text += QLatin1Char(' ') + LongTimeText(stamp.time());
    }
    return text;
}

}  // namespace orvx::platform
