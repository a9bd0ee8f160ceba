/*
 * Turns a Win32 error code into the system's message text in UTF-8, trimmed of its trailing
 * punctuation.
 */
#include <windows.h>

#include "core/WideText.h"
#include "serial/SystemErrorText.h"

namespace gl7 {

std::string SystemErrorText(int error) {
    wchar_t* text = nullptr;
    // The system allocates the text and stores its address in text; LocalFree then frees it.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // When no text is found, length is 0, so the reason names the code instead, like error 4242.
    std::string reason =
        length == 0 ? "error " + std::to_string(error) : Utf8FromWide({text, length});
    ::LocalFree(text);
    // The system's sentences end in ".\r\n"; the caller ends its own.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

}  // namespace gl7
