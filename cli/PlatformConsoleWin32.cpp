// windows.h first: the headers after it build on its definitions.
#include <windows.h>

#include <shellapi.h>

#include "cli/PlatformConsole.h"
#include "core/WideText.h"

namespace gl7::tools {

void PrepareConsole() {
    // The program writes UTF-8; the console shows it as such, and what the
    // operator types comes in as UTF-8 too.
    ::SetConsoleOutputCP(CP_UTF8);
    ::SetConsoleCP(CP_UTF8);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (::GetConsoleMode(error, &mode)) {
        ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
    // argv went through the ANSI code page, which has no room for a Cyrillic
    // name unless the system happens to use 1251 or UTF-8.
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        texts_.assign(argv, argv + argc);
    } else {
        for (int i = 0; i < count; ++i) {
            texts_.push_back(Utf8FromWide(wide[i]));
        }
        ::LocalFree(wide);
    }
    for (auto& text : texts_) {
        pointers_.push_back(text.data());
    }
}

}  // namespace gl7::tools
