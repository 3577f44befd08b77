#pragma once

namespace orvx::platform {
struct TThrownException;
}

namespace orvx::app {

// Writes every exception the program throws, caught or not, with its call stack into the
// activity log: "СИСТЕМНА ГРЕШКА!! " + class name (+ " " + message), then one line per
// frame, innermost first. EAbort is ignored, and so is everything while the log data
// module does not exist.
void LogException(const platform::TThrownException& thrown);

// Registers LogException for its lifetime.
class TExceptionLogger {
public:
    TExceptionLogger();
    ~TExceptionLogger();
    TExceptionLogger(const TExceptionLogger&) = delete;
    TExceptionLogger& operator=(const TExceptionLogger&) = delete;
};

}  // namespace orvx::app
