#pragma once

#include <optional>
#include <string>

namespace gl7::tools {

// The file `write --convert` writes: the input converted for the chosen chip,
// either kept at the path the operator named or made in a folder of its own
// under the system's temporary folder and removed with it afterwards.
class ConvertedFile {
  public:
    explicit ConvertedFile(std::optional<std::string> keepAt) : keepAt_(std::move(keepAt)) {}
    ~ConvertedFile();
    ConvertedFile(const ConvertedFile&) = delete;
    ConvertedFile& operator=(const ConvertedFile&) = delete;

    // Converts `input` and prints what was done (as `convert` does); returns
    // the exit code, done when Path() names the converted file.
    int Make(const std::string& input, int chip, bool json);
    const std::string& Path() const { return path_; }

  private:
    std::optional<std::string> keepAt_;
    std::string folder_;  // the temporary folder, removed at the end
    std::string path_;
};

}  // namespace gl7::tools
