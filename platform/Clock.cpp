/*
 * Now returns the test clock's value when one is set, and the local current time otherwise.
 */
#include "platform/Clock.h"

namespace orvx::platform {
namespace {

std::function<QDateTime()>& TestClock() {
    static std::function<QDateTime()> clock;
    return clock;
}

}  // namespace

QDateTime Now() {
    return TestClock() ? TestClock()() : QDateTime::currentDateTime();
}

// An empty function restores the real clock.
void SetClockForTests(std::function<QDateTime()> now) {
    TestClock() = std::move(now);
}

}  // namespace orvx::platform
