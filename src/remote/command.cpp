/*
 * Turns one JSON text message into a Command, or into an error text saying why it was refused.
 * parse_command runs the JSON reader over a Collector, which keeps the first level as a flat list
 * of entries and stops the parse on too much depth or a bare scalar. The outermost container picks
 * the path: from_object finds fields by key, from_array takes them by position. Both look the tag
 * up in kTags, ask fields_of what the kind needs, and let take_field check and store each value.
 */
#include "remote/command.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vyr::remote {

namespace {

// Indexed by the numeric value of CommandKind, and command_tag_index casts a position straight
// back to a kind. The order must therefore follow the enum: swapping two strings here would turn
// one command into another without any error.
constexpr std::array<std::string_view, kCommandKinds> kTags = {
    "auth",      "port_play", "port_cue",    "port_end",   "port_fade",        "port_seq",
    "port_tap",  "port_seek", "port_list_next", "port_list_remove", "pl_start", "pl_tap",
    "pl_stop",   "pl_fad",    "pl_done",     "pl_next",    "pl_fade",          "seek",
    "mode_next", "box_press", "cancel_select", "pane",
};

enum class Field { Pin, I, N, Frac, Pane, Left };

// The fields of each kind, in the order the array form gives them.
std::vector<Field> fields_of(CommandKind kind) {
    using K = CommandKind;
    switch (kind) {
        case K::Auth: return {Field::Pin};
        case K::PortPlay:
        case K::PortCue:
        case K::PortEnd:
        case K::PortFade:
        case K::PortSeq:
        case K::PortTap: return {Field::I};
        case K::PortSeek: return {Field::I, Field::Frac};
        case K::PortListNext:
        case K::PortListRemove: return {Field::I, Field::N};
        case K::PlStart:
        case K::PlTap:
        case K::PlStop:
        case K::PlFad:
        case K::PlDone:
        case K::BoxPress: return {Field::N};
        case K::Seek: return {Field::Frac};
        case K::Pane: return {Field::Pane, Field::Left};
        case K::PlNext:
        case K::PlFade:
        case K::ModeNext:
        case K::CancelSelect: return {};
    }
    return {};
}

std::string_view field_key(Field f) {
    switch (f) {
        case Field::Pin: return "pin";
        case Field::I: return "i";
        case Field::N: return "n";
        case Field::Frac: return "frac";
        case Field::Pane: return "pane";
        case Field::Left: return "left";
    }
    return "";
}

// One value found at the message's first level; containers are kept only
// as "a container" (no field takes one).
struct Value {
    // Signed and Unsigned stay apart because the reader reports a number with a minus sign as
    // signed and other whole numbers as unsigned; take_field relies on this to refuse -1 as an
    // index. Every number also fills f, so Frac can read one member whatever the type, while u is
    // set for Unsigned alone.
    enum class Type { Null, Bool, Signed, Unsigned, Float, String, Container };
    Type type = Type::Null;
    bool b = false;
    uint64_t u = 0;
    double f = 0;
    std::string s;
};

struct Entry {
    std::string key;  // empty in the array form
    Value value;
};

// Collects the first level of the message and enforces the depth limit.
class Collector final : public nlohmann::json_sax<nlohmann::json> {
public:
    enum class Top { None, Object, Array };
    Top top = Top::None;
    std::vector<Entry> entries;
    // Holds the first reason for a refusal; later ones don't overwrite it.
    std::string failure;

    bool null() override { return scalar(Value{}); }
    bool boolean(bool v) override {
        Value x;
        x.type = Value::Type::Bool;
        x.b = v;
        return scalar(std::move(x));
    }
    bool number_integer(number_integer_t v) override {
        Value x;
        x.type = Value::Type::Signed;
        x.f = double(v);
        return scalar(std::move(x));
    }
    bool number_unsigned(number_unsigned_t v) override {
        Value x;
        x.type = Value::Type::Unsigned;
        x.u = v;
        x.f = double(v);
        return scalar(std::move(x));
    }
    bool number_float(number_float_t v, const string_t&) override {
        Value x;
        x.type = Value::Type::Float;
        x.f = v;
        return scalar(std::move(x));
    }
    bool string(string_t& v) override {
        Value x;
        x.type = Value::Type::String;
        x.s = std::move(v);
        return scalar(std::move(x));
    }
    // The interface demands this override, though JSON text has no binary values.
    bool binary(binary_t&) override { return fail("binary value"); }
    bool start_object(std::size_t) override { return open(Top::Object); }
    bool start_array(std::size_t) override { return open(Top::Array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        // Keys of nested objects are dropped, so a "t" inside an inner object can't be taken for
        // the command's tag.
        if (depth_ == 1) pending_key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        if (failure.empty()) failure = e.what();
        return false;
    }

private:
    bool fail(std::string text) {
        if (failure.empty()) failure = std::move(text);
        return false;
    }
    // Values below the first level are accepted but not recorded. In an array no key was ever
    // pending, so the entry's key stays empty.
    bool scalar(Value v) {
        if (depth_ == 0) return fail("the message is not an object or an array");
        if (depth_ == 1) entries.push_back(Entry{std::move(pending_key_), std::move(v)});
        return true;
    }
    // A nested container leaves one entry of type Container, recorded before the depth goes up. It
    // thus still counts as an element in the array form and still fails the type check if it
    // stands where a field is wanted.
    bool open(Top kind) {
        if (depth_ == 0) {
            top = kind;
        } else if (depth_ == 1) {
            Value v;
            v.type = Value::Type::Container;
            entries.push_back(Entry{std::move(pending_key_), std::move(v)});
        }
        // The outermost container counts as depth 1, so a message nested exactly kMaxCommandDepth
        // deep still passes.
        if (++depth_ > kMaxCommandDepth) return fail("nested too deeply");
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    size_t depth_ = 0;
    std::string pending_key_;
};

// Puts `v` into the field `f` of `c`; false when the JSON form is wrong.
bool take_field(Command& c, Field f, const Value& v) {
    using T = Value::Type;
    switch (f) {
        case Field::Pin:
            if (v.type != T::String) return false;
            c.pin = v.s;
            return true;
        case Field::Pane:
            if (v.type != T::String) return false;
            c.pane = v.s;
            return true;
        case Field::I:
        case Field::N:
            // Only a plain unsigned number: no sign, fraction or exponent.
            if (v.type != T::Unsigned) return false;
            (f == Field::I ? c.i : c.n) = v.u;
            return true;
        case Field::Frac:
            // Whole numbers are taken too, so 1 and 1.0 give the same frac. No range is applied
            // here: -3 is stored as -3.0.
            if (v.type != T::Unsigned && v.type != T::Signed && v.type != T::Float) return false;
            if (!std::isfinite(v.f)) return false;  // beyond a double's range
            c.frac = v.f;
            return true;
        case Field::Left:
            if (v.type != T::Bool) return false;
            c.left = v.b;
            return true;
    }
    return false;
}

// Entry order is free, and keys the kind doesn't use are ignored: {"frac":0.5,"t":"seek","x":1} is
// a valid seek. The tag and the needed fields must each appear exactly once, so the search runs on
// after a match to catch a second one.
Result<Command> from_object(const std::vector<Entry>& entries) {
    const Value* tag = nullptr;
    for (const Entry& e : entries) {
        if (e.key != "t") continue;
        if (tag) return make_error("the key t is given twice");
        tag = &e.value;
    }
    if (!tag) return make_error("no key t");
    if (tag->type != Value::Type::String) return make_error("t is not a string");
    const auto kind = command_tag_index(tag->s);
    if (!kind) return make_error("unknown command");
    Command c;
    c.kind = *kind;
    for (Field f : fields_of(*kind)) {
        const Value* found = nullptr;
        for (const Entry& e : entries) {
            if (e.key != field_key(f)) continue;
            if (found) return make_error("a field is given twice");
            found = &e.value;
        }
        if (!found) return make_error("a field is missing");
        if (!take_field(c, f, *found)) return make_error("a field has the wrong type");
    }
    return c;
}

Result<Command> from_array(const std::vector<Entry>& entries) {
    if (entries.empty()) return make_error("empty array");
    if (entries[0].value.type != Value::Type::String) return make_error("the tag is not a string");
    const auto kind = command_tag_index(entries[0].value.s);
    if (!kind) return make_error("unknown command");
    const std::vector<Field> fields = fields_of(*kind);
    // Stricter than the object form: nothing may be left over. "seek" needs exactly 2 entries, the
    // tag and frac, so ["seek", 0.5, 1] is refused.
    if (entries.size() != fields.size() + 1) return make_error("wrong number of fields");
    Command c;
    c.kind = *kind;
    for (size_t k = 0; k < fields.size(); ++k)
        if (!take_field(c, fields[k], entries[k + 1].value)) return make_error("a field has the wrong type");
    return c;
}

}  // namespace

std::string_view command_tag(CommandKind kind) {
    // A value outside the table gives an empty view. Otherwise the view points at a string literal
    // and stays valid for the whole run.
    const auto k = size_t(kind);
    return k < kTags.size() ? kTags[k] : std::string_view{};
}

// The match is exact, including case; an unknown tag gives none, which both readers report as an
// unknown command.
std::optional<CommandKind> command_tag_index(std::string_view tag) {
    for (size_t k = 0; k < kTags.size(); ++k)
        if (kTags[k] == tag) return CommandKind(k);
    return std::nullopt;
}

Result<Command> parse_command(std::string_view text) {
    // The JSON reader would skip a byte-order mark; only blanks may stand
    // around the value.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return make_error("byte-order mark");
    Collector collector;
    bool ok = false;
    try {
        // The last argument makes the reader demand the end of the text after the value, so a
        // second value behind the first is an error. Syntax errors arrive through
        // Collector::parse_error and come back as false; the catch covers whatever else is thrown
        // on the way.
        ok = nlohmann::json::sax_parse(text, &collector, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
    if (!ok) return make_error(collector.failure.empty() ? "not JSON" : collector.failure);
    switch (collector.top) {
        case Collector::Top::Object: return from_object(collector.entries);
        case Collector::Top::Array: return from_array(collector.entries);
        case Collector::Top::None: break;
    }
    return make_error("the message is not an object or an array");
}

}  // namespace vyr::remote
