#pragma once

#include <string>
#include <vector>

namespace gl7::tools {

// Sets the console up for UTF-8 text both ways. On Windows it also lets the
// progress bar's control sequences work; on Linux the terminal already does,
// and a closed output (SIGPIPE) is made harmless.
void PrepareConsole();

// The program's arguments in UTF-8, whatever the system's code page: on
// Windows they are taken from the wide command line, so a Cyrillic file name
// arrives whole.
class Utf8Arguments {
  public:
    Utf8Arguments(int argc, char** argv);
    Utf8Arguments(const Utf8Arguments&) = delete;
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int Count() const { return static_cast<int>(pointers_.size()); }
    char** Values() { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

}  // namespace gl7::tools
