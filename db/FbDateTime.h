#pragma once

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <QTime>

namespace orvx::db {

// Firebird keeps the time of day in units of 1/10000 s; QTime holds milliseconds. These keep
// the fourth digit, so that a central column with fractions gets the value whole. Both
// convert to QTime/QDateTime (milliseconds, UTC) through QVariant.
struct TFbTime {
    quint32 Ticks = 0;  // 1/10000 s since midnight

    QTime ToTime() const { return QTime::fromMSecsSinceStartOfDay(static_cast<int>(Ticks / 10)); }
    static TFbTime FromTime(const QTime& time) {
        return {static_cast<quint32>(time.msecsSinceStartOfDay()) * 10};
    }
};

struct TFbTimestamp {
    QDate Date;
    TFbTime Time;

    QDateTime ToDateTime() const { return QDateTime(Date, Time.ToTime(), Qt::UTC); }
};

// Makes QVariant convert both to QTime and QDateTime (once per process).
void RegisterFbDateTimeConverters();

}  // namespace orvx::db

Q_DECLARE_METATYPE(orvx::db::TFbTime)
Q_DECLARE_METATYPE(orvx::db::TFbTimestamp)
