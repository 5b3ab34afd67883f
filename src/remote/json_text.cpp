/*
 * Appends JSON tokens to one string, with two flags as the only state between calls. Values and
 * opening brackets pass through separate(), which writes a comma unless first_ or after_key_ says
 * none is due. No stack of levels is needed, because a closed container counts as a value of the
 * one around it. The caller must pair begins with ends and follow each key with one value.
 */
#include "remote/json_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace vyr::remote {

namespace {

// Written as it stands by the library too: printable ASCII without a
// quote or a backslash.
bool plain(std::string_view s) {
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

void JsonText::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_) out_ += ',';
    first_ = false;
}

void JsonText::begin_object() {
    separate();
    out_ += '{';
    first_ = true;
}

void JsonText::end_object() {
    out_ += '}';
    first_ = false;
}

void JsonText::begin_array() {
    separate();
    out_ += '[';
    first_ = true;
}

void JsonText::end_array() {
    out_ += ']';
    first_ = false;
}

void JsonText::key(std::string_view k) {
    // The key takes the comma here, so its value gets none: {"a":1,"b":2}.
    string(k);
    out_ += ':';
    after_key_ = true;
}

void JsonText::null() {
    separate();
    out_ += "null";
}

void JsonText::boolean(bool b) {
    separate();
    out_ += b ? "true" : "false";
}

void JsonText::unsigned_number(uint64_t v) {
    separate();
    // The largest uint64_t has 20 digits, so the conversion cannot run out of room.
    std::array<char, 24> buf;
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    out_.append(buf.data(), size_t(r.ptr - buf.data()));
}

void JsonText::number(double v) {
    if (!std::isfinite(v)) {
        // null() calls separate() itself; calling it before this branch would add a second comma.
        null();
        return;
    }
    separate();
    // The library's own formatter, as its serializer calls it.
    std::array<char, 64> buf;
    const char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), v);
    out_.append(buf.data(), size_t(end - buf.data()));
}

void JsonText::string(std::string_view s) {
    separate();
    if (plain(s)) {
        out_ += '"';
        out_ += s;
        out_ += '"';
        return;
    }
    out_ += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vyr::remote
