#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gl7::tools {

// A JSON string literal for `text`, quotes included. Valid UTF-8 passes through;
// control characters are escaped; a byte that is not part of valid UTF-8 (a
// file name may hold any bytes) becomes U+FFFD so the output stays valid JSON.
std::string JsonString(std::string_view text);

// Builds one JSON object, field by field, in the order given.
class JsonObject {
public:
    JsonObject& Add(std::string_view key, std::string_view value);
    JsonObject& Add(std::string_view key, const char* value) { return Add(key, std::string_view(value)); }
    JsonObject& Add(std::string_view key, std::int64_t value);
    JsonObject& Add(std::string_view key, bool value);
    JsonObject& AddRaw(std::string_view key, std::string_view json);
    std::string Str() const { return text_ + "}"; }

private:
    void Key(std::string_view key);
    std::string text_ = "{";
};

}  // namespace gl7::tools
