// Laying out JSON values as tamzel-cli writes them.
#include "cli/json_layout.h"

#include <cstdio>

namespace tamzel::cli {

namespace {

// U+007F and the C1 controls (U+0080..U+009F) are valid JSON as they are, but
// a terminal may act on them, so they are written as escapes like C0. The
// text is valid UTF-8 here, so C2 80..C2 9F can only be those code points.
std::string withControlsEscaped(std::string dumped)
{
    std::string out;
    out.reserve(dumped.size());
    for (size_t i = 0; i < dumped.size(); ++i) {
        const auto b = uint8_t(dumped[i]);
        // The bound check comes before the read of the next byte, so a C2 at the very end is
        // copied like other bytes.
        const bool c1 = b == 0xC2 && i + 1 < dumped.size() && uint8_t(dumped[i + 1]) >= 0x80 &&
                        uint8_t(dumped[i + 1]) < 0xA0;
        if (b != 0x7F && !c1) {
            out += dumped[i];
            continue;
        }
        const unsigned codePoint = c1 ? uint8_t(dumped[++i]) : b;
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", codePoint);
        out += escaped;
    }
    return out;
}

std::string scalarJson(const Json& value)
{
    // The replace handler keeps dump() from throwing on bytes that are not UTF-8, and its output
    // is the valid text withControlsEscaped relies on.
    std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return value.is_string() ? withControlsEscaped(std::move(dumped)) : dumped;
}

std::string keyJson(std::string_view key) { return scalarJson(Json(key)) + ": "; }

} // namespace

// Recurses once per level of nesting; an empty object or list gives {} or [].
std::string inlineJson(const Json& value)
{
    if (!value.is_structured())
        return scalarJson(value);
    std::string out(1, value.is_object() ? '{' : '[');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first)
            out += ", ";
        first = false;
        if (value.is_object())
            out += keyJson(it.key());
        out += inlineJson(it.value());
    }
    out += value.is_object() ? '}' : ']';
    return out;
}

// text_ is built from indent_, which works because the class declares indent_ first.
JsonObjectWriter::JsonObjectWriter(std::string indent) : indent_(std::move(indent)), text_(indent_ + "{") {}

void JsonObjectWriter::startMember(std::string_view key)
{
    // The comma goes before each later member, so the last one never has a trailing comma.
    text_ += members_++ == 0 ? "\n" : ",\n";
    text_ += indent_ + "  " + keyJson(key);
}

JsonObjectWriter& JsonObjectWriter::member(std::string_view key, const Json& value)
{
    if (!value.is_structured()) {
        startMember(key);
        text_ += scalarJson(value);
        return *this;
    }
    if (value.is_object()) {
        openObject(key);
        for (auto it = value.begin(); it != value.end(); ++it)
            item(it.key(), it.value());
    } else {
        openList(key);
        for (const Json& v : value)
            item(v);
    }
    close();
    return *this;
}

void JsonObjectWriter::openList(std::string_view key)
{
    startMember(key);
    text_ += '[';
    // There is one closing_ and one items_, so an opened list or object must be closed before the
    // next is opened; deeper values go through inlineJson instead.
    closing_ = ']';
    items_ = 0;
}

void JsonObjectWriter::openObject(std::string_view key)
{
    startMember(key);
    text_ += '{';
    closing_ = '}';
    items_ = 0;
}

void JsonObjectWriter::startItem()
{
    text_ += items_++ == 0 ? "\n" : ",\n";
    text_ += indent_ + "    ";
}

void JsonObjectWriter::item(const Json& value)
{
    startItem();
    text_ += inlineJson(value);
}

void JsonObjectWriter::item(std::string_view key, const Json& value)
{
    startItem();
    text_ += keyJson(key) + inlineJson(value);
}

void JsonObjectWriter::close()
{
    // With no items the bracket follows directly, giving [] or {} on the member's line.
    if (items_ > 0)
        text_ += "\n" + indent_ + "  ";
    text_ += closing_;
    closing_ = 0;
}

// Call it once, after close(): it adds only the outer brace, and the text is moved out of the
// writer.
std::string JsonObjectWriter::finish()
{
    if (members_ > 0)
        text_ += "\n" + indent_;
    text_ += '}';
    return std::move(text_);
}

} // namespace tamzel::cli
