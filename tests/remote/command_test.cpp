// The remote command reader: every tag in both forms, and the strict rules
// a message must meet (one "t", fields exactly once, plain unsigned
// indices, nothing after the value, at most 127 levels).
#include <gtest/gtest.h>

#include <string>

#include "remote/command.h"

namespace vyr::remote {
namespace {

using K = CommandKind;

// Fields not set afterwards keep their defaults. Commands are compared whole, so a value the
// reader stored in a field the command does not use would show up as a difference.
Command make(K kind) {
    Command c;
    c.kind = kind;
    return c;
}

// One command written both ways. The array form drops the field names, so its values must stand in
// a fixed order after the tag.
struct Good {
    std::string object_form;
    std::string array_form;
    Command expected;
};

// Starts from make, so a row states only the fields its command carries. The fill function must
// take the command by reference, or its changes would be lost.
Command with(K kind, auto&& fill) {
    Command c = make(kind);
    fill(c);
    return c;
}

TEST(ParseCommand, EveryTagInBothForms) {
    const std::vector<Good> table = {
        {R"({"t":"auth","pin":"1234"})", R"(["auth","1234"])", with(K::Auth, [](Command& c) { c.pin = "1234"; })},
        {R"({"t":"port_play","i":1})", R"(["port_play",1])", with(K::PortPlay, [](Command& c) { c.i = 1; })},
        {R"({"t":"port_cue","i":2})", R"(["port_cue",2])", with(K::PortCue, [](Command& c) { c.i = 2; })},
        {R"({"t":"port_end","i":3})", R"(["port_end",3])", with(K::PortEnd, [](Command& c) { c.i = 3; })},
        {R"({"t":"port_fade","i":0})", R"(["port_fade",0])", with(K::PortFade, [](Command& c) { c.i = 0; })},
        {R"({"t":"port_seq","i":1})", R"(["port_seq",1])", with(K::PortSeq, [](Command& c) { c.i = 1; })},
        {R"({"t":"port_tap","i":4})", R"(["port_tap",4])", with(K::PortTap, [](Command& c) { c.i = 4; })},
        {R"({"t":"port_seek","i":1,"frac":0.5})", R"(["port_seek",1,0.5])",
         with(K::PortSeek, [](Command& c) { c.i = 1; c.frac = 0.5; })},
        {R"({"t":"port_list_next","i":2,"n":3})", R"(["port_list_next",2,3])",
         with(K::PortListNext, [](Command& c) { c.i = 2; c.n = 3; })},
        {R"({"t":"port_list_remove","i":0,"n":6})", R"(["port_list_remove",0,6])",
         with(K::PortListRemove, [](Command& c) { c.n = 6; })},
        {R"({"t":"pl_start","n":10})", R"(["pl_start",10])", with(K::PlStart, [](Command& c) { c.n = 10; })},
        {R"({"t":"pl_tap","n":11})", R"(["pl_tap",11])", with(K::PlTap, [](Command& c) { c.n = 11; })},
        {R"({"t":"pl_stop","n":12})", R"(["pl_stop",12])", with(K::PlStop, [](Command& c) { c.n = 12; })},
        {R"({"t":"pl_fad","n":13})", R"(["pl_fad",13])", with(K::PlFad, [](Command& c) { c.n = 13; })},
        {R"({"t":"pl_done","n":14})", R"(["pl_done",14])", with(K::PlDone, [](Command& c) { c.n = 14; })},
        {R"({"t":"pl_next"})", R"(["pl_next"])", make(K::PlNext)},
        {R"({"t":"pl_fade"})", R"(["pl_fade"])", make(K::PlFade)},
        {R"({"t":"seek","frac":0.25})", R"(["seek",0.25])", with(K::Seek, [](Command& c) { c.frac = 0.25; })},
        {R"({"t":"mode_next"})", R"(["mode_next"])", make(K::ModeNext)},
        {R"({"t":"box_press","n":47})", R"(["box_press",47])", with(K::BoxPress, [](Command& c) { c.n = 47; })},
        {R"({"t":"cancel_select"})", R"(["cancel_select"])", make(K::CancelSelect)},
        {R"({"t":"pane","pane":"buttons","left":true})", R"(["pane","buttons",true])",
         with(K::Pane, [](Command& c) { c.pane = "buttons"; c.left = true; })},
    };
    // Ties the table to the number of command kinds: a new kind without a row here fails at once.
    // It counts rows, so each row needs a kind of its own.
    ASSERT_EQ(table.size(), kCommandKinds);
    for (const Good& g : table) {
        for (const std::string& text : {g.object_form, g.array_form}) {
            auto got = parse_command(text);
            // Has to stop the test, since the next line takes the value, which exists only after a
            // successful parse.
            ASSERT_TRUE(got.ok()) << text << ": " << got.error();
            EXPECT_EQ(got.value(), g.expected) << text;
        }
    }
}

// Shows what the reader lets through unchanged. Port 4 and the fractions 2.5 and -3 are accepted
// as sent, so code that runs a command cannot rely on the reader for range checks.
TEST(ParseCommand, AcceptedForms) {
    const std::vector<std::pair<std::string, Command>> table = {
        {R"({"i":2,"t":"port_play"})", with(K::PortPlay, [](Command& c) { c.i = 2; })},
        {R"({"t":"port_play","i":2,"x":[1,{"a":null}]})", with(K::PortPlay, [](Command& c) { c.i = 2; })},
        {R"({"t":"pl_next","n":5})", make(K::PlNext)},
        {R"({"t":"pl_next","x":1,"x":2})", make(K::PlNext)},  // a skipped key may repeat
        {R"({"t":"port_play","i":18446744073709551615})",
         with(K::PortPlay, [](Command& c) { c.i = 18446744073709551615ull; })},
        {R"({"t":"port_play","i":4})", with(K::PortPlay, [](Command& c) { c.i = 4; })},
        {R"({"t":"seek","frac":1})", with(K::Seek, [](Command& c) { c.frac = 1.0; })},
        {R"({"t":"seek","frac":2.5})", with(K::Seek, [](Command& c) { c.frac = 2.5; })},
        {R"({"t":"seek","frac":-3})", with(K::Seek, [](Command& c) { c.frac = -3.0; })},
        {R"({"t":"seek","frac":1e-2})", with(K::Seek, [](Command& c) { c.frac = 0.01; })},
        {R"({"t":"\u0070l_next"})", make(K::PlNext)},
        {R"({"t":"pane","pane":"Buttons","left":true})",
         with(K::Pane, [](Command& c) { c.pane = "Buttons"; c.left = true; })},
        {" \t\r\n{\"t\":\"pl_next\"}\n", make(K::PlNext)},
        {R"({"t":"auth","pin":" 12\u00e9 "})", with(K::Auth, [](Command& c) { c.pin = " 12\xC3\xA9 "; })},
    };
    for (const auto& [text, expected] : table) {
        auto got = parse_command(text);
        ASSERT_TRUE(got.ok()) << text << ": " << got.error();
        EXPECT_EQ(got.value(), expected) << text;
    }
}

TEST(ParseCommand, RefusedForms) {
    // An index is judged by how it is written, not by its value: 1.0, 1e0 and -0 are whole numbers
    // and still refused. Numbers too large are refused instead of wrapped or turned into infinity:
    // 18446744073709551616 is one past 64 bits, and 1e400 is beyond a double. Tags must match
    // exactly, case and blanks included. The array form needs the exact number of values, so
    // ["pl_next",0] fails although the object form may carry an extra "n".
    const std::vector<std::string> table = {
        "",
        "   ",
        "{}",
        "[]",
        "\"pl_next\"",
        "null",
        "true",
        "3",
        R"({"t":"pl_next"} {"t":"pl_next"})",
        R"({"t":"pl_next"}x)",
        R"({"t":"pl_next"},)",
        R"({"t":"pl_next",})",
        R"({"t":"pl_next"/**/})",
        "\xEF\xBB\xBF{\"t\":\"pl_next\"}",
        R"({"t":"pl_next","t":"pl_next"})",
        R"({"t":"port_play","i":2,"i":2})",
        R"({"t":"port_play"})",
        R"({"t":"auth"})",
        R"({"t":"auth","pin":1234})",
        R"({"t":"port_play","i":-1})",
        R"({"t":"port_play","i":-0})",
        R"({"t":"port_play","i":1.5})",
        R"({"t":"port_play","i":1.0})",
        R"({"t":"port_play","i":1e0})",
        R"({"t":"port_play","i":"1"})",
        R"({"t":"port_play","i":true})",
        R"({"t":"port_play","i":null})",
        R"({"t":"port_play","i":18446744073709551616})",
        R"({"t":"port_play","i":[1]})",
        R"({"t":"seek","frac":1e400})",
        R"({"t":"seek","frac":"0.5"})",
        R"({"t":"pane","pane":"buttons","left":1})",
        R"({"t":"pane","left":true})",
        R"({"t":"Port_play","i":1})",
        R"({"t":"port_play ","i":1})",
        R"({"t":7})",
        R"({"t":null})",
        R"({"x":"pl_next"})",
        R"(["port_seek",1])",
        R"(["port_seek",1,0.5,2])",
        R"(["pl_next",0])",
        R"([1,"pl_next"])",
        R"(["nope"])",
        R"({'t':'pl_next'})",
        R"({t:"pl_next"})",
        "{\"t\":\"auth\",\"pin\":\"\xFF\"}",  // not UTF-8
        "{\"t\":\"auth\",\"pin\":\"a\x01\"}",  // raw control character
    };
    // A failed expectation does not end the loop, so one run reports every text wrongly accepted.
    // Only the refusal is checked, not the error's wording.
    for (const std::string& text : table) EXPECT_FALSE(parse_command(text).ok()) << text;
}

// `levels` of nesting in all: the command object plus the rest under a
// skipped key.
std::string nested(size_t levels) {
    // The object is level one and the loops add levels - 1 arrays, so nested(3) gives
    // {"t":"pl_next","x":[[]]}. Pass at least 2: with 1 the key "x" would have no value and the
    // text would be refused for that, not for its depth.
    std::string text = R"({"t":"pl_next","x":)";
    for (size_t k = 1; k < levels; ++k) text += "[";
    for (size_t k = 1; k < levels; ++k) text += "]";
    return text + "}";
}

TEST(ParseCommand, DepthLimit) {
    // The object and 126 arrays make 127 levels, the deepest accepted; one more array is refused.
    // The text is otherwise valid and pl_next needs no fields, so depth alone decides. It also
    // shows that levels under a skipped key count.
    EXPECT_TRUE(parse_command(nested(127)).ok());
    EXPECT_FALSE(parse_command(nested(128)).ok());
    // A hostile message far deeper than the limit is refused, not a crash.
    EXPECT_FALSE(parse_command(nested(100000)).ok());
}

}  // namespace
}  // namespace vyr::remote
