#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gl7::test {

// Parses output that holds one JSON value per line. A line that is not JSON
// fails the test and is left out.
inline std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> values;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        try {
            values.push_back(nlohmann::json::parse(line));
        } catch (const nlohmann::json::parse_error& e) {
            ADD_FAILURE() << "not a JSON line: " << line << " (" << e.what() << ")";
        }
    }
    return values;
}

// Whether `lines` holds `value` as one of its lines.
inline bool HasLine(const std::vector<nlohmann::json>& lines, const nlohmann::json& value) {
    for (const nlohmann::json& line : lines) {
        if (line == value) {
            return true;
        }
    }
    return false;
}

}  // namespace gl7::test
