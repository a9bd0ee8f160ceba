#pragma once

#include <stdexcept>
#include <string>

namespace gl7 {

// A "general error": raised by a core operation, it ends every operation it
// passes through (after their clean-up) up to the nearest event dispatch, where
// the standard error report shows its message. It never crosses a Qt frame:
// every window handler runs through one wrapper that catches it.
class GeneralError : public std::runtime_error {
  public:
    explicit GeneralError(const std::string& message) : std::runtime_error(message) {}
};

// The platform's input/output error: a file could not be opened, read, sized or
// closed. The message carries the path and the system's reason; the error
// number is kept for callers that tell causes apart.
class InputOutputError : public GeneralError {
  public:
    InputOutputError(const std::string& message, int errorNumber)
        : GeneralError(message), errorNumber_(errorNumber) {}
    int errorNumber() const noexcept { return errorNumber_; }

  private:
    int errorNumber_;
};

}  // namespace gl7
