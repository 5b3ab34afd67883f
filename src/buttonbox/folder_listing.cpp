/*
 * Builds the list behind a folder view and narrows it by typed words. A scan runs on a detached
 * thread that resolves the folder text to a path, gathers the audio files, sorts them and sends
 * the finished list through a channel, so the caller holds just the receiving end. Sorting and
 * searching both work on the lower-cased stem of each file, which is why letter case does not
 * matter to either.
 */
#include "buttonbox/folder_listing.h"

#include <algorithm>
#include <numeric>
#include <system_error>
#include <utility>

#include "buttonbox/button_box.h"
#include "legacy/ini_sections.h"
#include "legacy/text_decode.h"
#include "paths/audio_locate.h"
#include "paths/unicode_text.h"
#include "util/thread.h"

namespace vyr::buttonbox {

namespace fs = std::filesystem;

// --- listing -----------------------------------------------------------------

bool listed_audio_name(std::string_view name) {
    if (name == "..") return false;
    const size_t dot = name.rfind('.');
    // Leaves out names with no dot, with their only dot in front, or ending in one: ".wav" and
    // "take." both fail here, while "a.b.wav" goes on with "wav".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    const std::string_view ext = name.substr(dot + 1);
    // Only the extension must be valid UTF-8; a stem with broken bytes is still listed and is
    // converted lossily for sorting.
    if (!legacy::is_valid_utf8(ext)) return false;
    return legacy::has_audio_extension(name.substr(dot));
}

std::vector<fs::path> audio_files_in_folder(const fs::path& folder) {
    std::vector<fs::path> out;
    if (folder.empty()) return out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        // A failed step ends the walk but keeps the files gathered so far, so the list can be
        // partial.
        if (ec) break;
        // An error code per entry lets one unreadable entry be skipped without ending the walk.
        std::error_code entry_ec;
        // symlink_status: a link to a folder is not a folder here.
        const fs::file_status st = it->symlink_status(entry_ec);
        if (entry_ec || st.type() == fs::file_type::directory) continue;
        if (!listed_audio_name(it->path().filename().native())) continue;
        out.push_back(it->path());
    }
    return out;
}

void scan_box_folder_thread(Sender<std::vector<fs::path>> out, std::string folder) {
    std::vector<fs::path> files = audio_files_in_folder(paths::locate_audio_file(folder));
    sort_naturally(files);
    out.send(std::move(files));  // the view may be gone: nothing to do then
}

Receiver<std::vector<fs::path>> start_folder_scan(std::string folder) {
    auto [tx, rx] = make_channel<std::vector<fs::path>>();
    spawn_detached("folder listing", [tx = std::move(tx), folder = std::move(folder)]() mutable {
        scan_box_folder_thread(std::move(tx), std::move(folder));
    });
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(rx);
}

// --- natural order -----------------------------------------------------------

NaturalKey natural_key(std::string_view stem) {
    NaturalKey key;
    std::string run;
    size_t i = 0;
    while (i < stem.size()) {
        const char c = stem[i];
        if (c >= '0' && c <= '9') {
            uint64_t value = 0;
            while (i < stem.size() && stem[i] >= '0' && stem[i] <= '9') {
                const uint64_t digit = uint64_t(stem[i] - '0');
                // Saturates instead of wrapping: the test holds exactly when value * 10 + digit
                // would pass UINT64_MAX, and the value then stays there for the remaining digits.
                value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
                ++i;
            }
            // "Take 2" gives ("take ", 2) and "Take 10" gives ("take ", 10): the texts tie, so the
            // numbers decide and 2 comes first.
            key.push_back({paths::unicode_lower(run), value});
            run.clear();
            continue;
        }
        run += c;
        ++i;
    }
    // The tail is added even when empty, so a key has at least one part; "take" becomes ("take",
    // 0) and sorts before "take0", whose key has a second part.
    key.push_back({paths::unicode_lower(run), 0});
    return key;
}

void sort_naturally(std::vector<fs::path>& files) {
    std::vector<NaturalKey> keys;
    keys.reserve(files.size());
    for (const fs::path& f : files) keys.push_back(natural_key(file_stem_text(paths::utf8_lossy(f.native()))));
    // Sorts indices rather than paths, so keys and files stay matched by their original position
    // until each path is moved once.
    std::vector<size_t> order(files.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<fs::path> sorted;
    sorted.reserve(files.size());
    for (size_t i : order) sorted.push_back(std::move(files[i]));
    files = std::move(sorted);
}

// --- search --------------------------------------------------------------------

std::vector<std::string> search_words(std::string_view query) {
    const std::string lower = paths::unicode_lower(query);
    std::vector<std::string> words;
    std::string word;
    size_t i = 0;
    while (i < lower.size()) {
        char32_t cp = 0;
        const size_t n = legacy::decode_utf8_lossy(lower, i, cp);
        if (legacy::is_unicode_space(cp)) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(lower, i, n);
        }
        i += n;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool stem_matches(std::string_view path, const std::vector<std::string>& words) {
    // An empty query keeps the whole list; otherwise words may match in any order and inside
    // longer words, as "ing" does in "jingle".
    if (words.empty()) return true;
    const std::string stem = paths::unicode_lower(file_stem_text(paths::utf8_lossy(path)));
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return stem.find(w) != std::string::npos; });
}

}  // namespace vyr::buttonbox
