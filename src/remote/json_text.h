// Compact JSON written straight into a string, for the state snapshot the
// remote clients receive ten times a second. Building an nlohmann tree and
// dumping it allocated for every key and value; this writes the same bytes
// without the tree.
//
// The caller gives each object's keys in sorted order (the snapshot's keys
// are known when it is written). Every value is written exactly as
// nlohmann::json's dump(-1, ' ', false, replace) writes it: numbers through
// the library's own shortest round-trip formatter (a whole double as
// "4.0"), a number that is not finite as null, and any string that is not
// plain printable ASCII through the library's escaping (invalid UTF-8
// replaced, never an exception).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vyr::remote {

class JsonText {
public:
    // Starts with room for a usual snapshot.
    explicit JsonText(size_t reserve = 0) { out_.reserve(reserve); }

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The next value belongs to this key.
    void key(std::string_view k);

    void null();
    void boolean(bool b);
    void unsigned_number(uint64_t v);
    // Non-finite numbers are written as null.
    void number(double v);
    void string(std::string_view s);
    void optional_string(const std::optional<std::string>& s) {
        if (s) {
            string(*s);
        } else {
            null();
        }
    }

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    // A comma before every value but the first of its object or array.
    void separate();

    std::string out_;
    bool first_ = true;
    bool after_key_ = false;
};

}  // namespace vyr::remote
