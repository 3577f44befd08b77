#pragma once

#include <QDateTime>
#include <QString>

namespace orvx::platform {

// The program-wide date and time texts: date separator ".", time separator ":", short date
// "dd.mm.yyyy", short time "hh:nn", long time "hh:nn:ss".

// "dd.MM.yyyy"
QString DateText(const QDate& date);
// "hh:mm:ss"
QString LongTimeText(const QTime& time);
// "hh:mm"
QString ShortTimeText(const QTime& time);
// The date, then a blank and the long time unless the time is exactly midnight.
QString DateTimeText(const QDateTime& stamp);

}  // namespace orvx::platform
