#pragma once

// Text for the wide (UTF-16) Windows calls. The program keeps every text and
// path in UTF-8; it turns into UTF-16 only at the system's door and back.
#ifdef _WIN32

#include <string>
#include <string_view>

namespace gl7 {

// A sequence that is not valid UTF-8 (or UTF-16) becomes U+FFFD: such a name
// cannot name an existing file, so the open that follows fails as "not found".
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace gl7

#endif
