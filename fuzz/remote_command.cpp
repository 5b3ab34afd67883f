// Fuzzes the remote command reader with arbitrary messages. Besides not
// crashing: a message that reads is read the same way again after being
// written back in the array form, and every text it yields is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "legacy/text_decode.h"
#include "remote/command.h"

using namespace vyr::remote;

namespace {

nlohmann::json array_form(const Command& c) {
    nlohmann::json a = nlohmann::json::array({std::string(command_tag(c.kind))});
    switch (c.kind) {
        case CommandKind::Auth: a.push_back(c.pin); break;
        case CommandKind::PortSeek: a.push_back(c.i); a.push_back(c.frac); break;
        case CommandKind::PortListNext:
        case CommandKind::PortListRemove: a.push_back(c.i); a.push_back(c.n); break;
        case CommandKind::Seek: a.push_back(c.frac); break;
        case CommandKind::Pane: a.push_back(c.pane); a.push_back(c.left); break;
        case CommandKind::PlStart:
        case CommandKind::PlTap:
        case CommandKind::PlStop:
        case CommandKind::PlFad:
        case CommandKind::PlDone:
        case CommandKind::BoxPress: a.push_back(c.n); break;
        case CommandKind::PlNext:
        case CommandKind::PlFade:
        case CommandKind::ModeNext:
        case CommandKind::CancelSelect: break;
        default: a.push_back(c.i); break;
    }
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_command(text);
    if (!parsed.ok()) return 0;
    const Command& c = parsed.value();
    if (!vyr::legacy::is_valid_utf8(c.pin) || !vyr::legacy::is_valid_utf8(c.pane)) std::abort();
    auto again = parse_command(array_form(c).dump());
    if (!again.ok() || !(again.value() == c)) std::abort();
    return 0;
}
