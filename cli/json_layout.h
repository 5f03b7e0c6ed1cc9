// tamzel-cli's JSON as text. nlohmann-json holds the values and writes each
// string and number (its escapes, and U+FFFD for bytes that are not UTF-8);
// this lays them out as info always has: an object's members one a line, the
// items of a list or object inside it one a line, anything deeper on one
// line, with ": " and ", " between. Main thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamzel::cli {

// Members keep the order they were added in.
using Json = nlohmann::ordered_json;

// The value on one line: {"number": 1, "kind": "sample"}, [1, 2].
std::string inlineJson(const Json& value);

// An object written a member at a time, so that a long list (a song's
// sequence) is never held whole as values: each item goes to text as it comes.
class JsonObjectWriter {
public:
    // indent: what precedes each of the object's own lines, braces included.
    explicit JsonObjectWriter(std::string indent);

    // A number or a string on the member's line; a list or object with its
    // items one a line.
    JsonObjectWriter& member(std::string_view key, const Json& value);

    // "key": [ or "key": {, then items one a line, then the closing bracket.
    void openList(std::string_view key);
    void openObject(std::string_view key);
    void item(const Json& value);                        // in a list
    void item(std::string_view key, const Json& value);  // in an object
    void close();

    // The object's text, from its indent to the closing brace (no newline).
    std::string finish();

private:
    void startMember(std::string_view key);
    void startItem();

    std::string indent_;
    std::string text_;
    size_t members_ = 0;
    size_t items_ = 0;
    char closing_ = 0; // the bracket of the open list or object, 0 when none
};

} // namespace tamzel::cli
