#pragma once

#include <QDate>
#include <QObject>
#include <QTimer>

namespace orvx::app {

// Keeps the daily logs of the last keepDays days (and today): older ones are deleted when
// it is created and again whenever the day changes while the program runs (a timer aimed
// just past the next midnight of the program's clock, at most an hour away). keepDays 0 or
// less keeps every log. A deletion is noted in the activity log.
class TLogRetention : public QObject {
    Q_OBJECT
public:
    explicit TLogRetention(int keepDays, QObject* parent = nullptr);

private:
    void DayCheck();
    void Purge(const QDate& today);
    void Arm();

    int FKeepDays;
    QDate FPurgedOn;
    QTimer FTimer;
};

}  // namespace orvx::app
