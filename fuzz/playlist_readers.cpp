// Fuzzes the playlist readers and writers with arbitrary file contents. The
// first byte picks the format and whether an audio folder is set; the rest
// is the file. Besides not crashing: every text that comes out is valid
// UTF-8, no NUL reaches a playable item's file name, and read, write, read
// gives the same items (the own text format may add the kept lines of a
// block that had none, so there only a second round must be stable).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "legacy/ini_sections.h"
#include "legacy/text_decode.h"
#include "logformat/play_log.h"
#include "playlist/m3u.h"
#include "playlist/playlist_file.h"
#include "playlist/pls.h"
#include "playlist/text_format.h"

using namespace vyr::playlist;

namespace {

std::vector<PlaylistItem> read_items(std::string_view text, PlaylistFormat format, bool audio_folder,
                                     std::vector<std::string>* header) {
    std::vector<ReadEntry> entries;
    switch (format) {
        case PlaylistFormat::VyrText: {
            TextFormatRead read = read_text_format(text);
            entries = std::move(read.entries);
            if (header != nullptr) *header = std::move(read.header);
            break;
        }
        case PlaylistFormat::M3u: entries = read_m3u(text); break;
        case PlaylistFormat::Pls: entries = read_pls(text); break;
        case PlaylistFormat::Log: entries = vyr::logformat::read_play_log(text, {}); break;
    }
    std::vector<PlaylistItem> items;
    for (auto& e : entries) items.push_back(item_from_entry(std::move(e), "/lists", audio_folder));
    return items;
}

void check_text(const std::vector<PlaylistItem>& items) {
    for (const PlaylistItem& item : items) {
        if (!vyr::legacy::is_valid_utf8(item.title) || !vyr::legacy::is_valid_utf8(item.path)) std::abort();
        if (item.state.is(ItemState::Kind::Waiting) && item.path.find('\0') != std::string::npos) std::abort();
    }
}

// A title taken from a file name keeps the name's blanks, while the readers
// trim the titles a file gives (a title of blanks only is read as none and
// taken from the file name again; " 07:30 x" comes back as "07:30" and "x").
// What must survive is the trimmed text of schedule and title together.
void normalise(std::vector<PlaylistItem>& items, bool drop_raw) {
    for (auto& i : items) {
        i.title = std::string(vyr::legacy::trim_unicode_space(title_with_sched(i)));
        i.sched.reset();
        if (drop_raw) i.raw.clear();
    }
}

bool same(std::vector<PlaylistItem> a, std::vector<PlaylistItem> b, bool drop_raw) {
    normalise(a, drop_raw);
    normalise(b, drop_raw);
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto format = static_cast<PlaylistFormat>(data[0] & 3);
    const bool audio_folder = (data[0] & 4) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string text = decode_playlist_text(bytes);
    if (!vyr::legacy::is_valid_utf8(text)) std::abort();
    (void)vyr::logformat::log_settings_from_text(vyr::legacy::decode_legacy_text(bytes));

    Playlist first;
    first.format = format;
    first.items = read_items(text, format, audio_folder, &first.header);
    check_text(first.items.to_vector());

    const std::string written = playlist_text(first);
    Playlist second = first;
    second.header.clear();
    second.items = read_items(written, format, audio_folder, &second.header);
    if (format == PlaylistFormat::VyrText) {
        if (!same(first.items.to_vector(), second.items.to_vector(), true)) std::abort();
        const auto third = read_items(playlist_text(second), format, audio_folder, nullptr);
        if (!same(third, second.items.to_vector(), false)) std::abort();
    } else if (!same(second.items.to_vector(), first.items.to_vector(), false)) {
        std::abort();
    }
    return 0;
}
