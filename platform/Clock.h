#pragma once

#include <QDateTime>
#include <functional>

namespace orvx::platform {

// The program's one source of "now" (local time, millisecond precision).
QDateTime Now();

// Tests move time; an empty function restores the system clock.
void SetClockForTests(std::function<QDateTime()> now);

}  // namespace orvx::platform
