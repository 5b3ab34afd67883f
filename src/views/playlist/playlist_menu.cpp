/*
 * Builds the menu as a list of plain entries, then draws that list and reports what was clicked.
 * playlist_menu_entries decides labels and enabled states, playlist_menu turns them into ImGui
 * items, and playlist_row_menu puts the row's own entries below. The playlist itself is not
 * changed here: choices and row actions go back to the caller. Both draw functions need an open
 * popup around them.
 */
#include "views/playlist/playlist_menu.h"

#include <imgui.h>

#include <fmt/format.h>

#include "app/visual_text.h"

namespace vyr::views {

namespace {

constexpr std::string_view kTick = "\xE2\x9C\x94 ";  // "✔ "
constexpr std::string_view kNoTick = "    ";
constexpr size_t kDeleteTitleChars = 40;

std::string toggle_label(bool on, std::string_view text) {
    std::string out(on ? kTick : kNoTick);
    out += text;
    return out;
}

// Bytes of the first `count` UTF-8 characters of `text` (a continuation
// byte never starts a character, so a cut never splits one).
size_t utf8_prefix_bytes(std::string_view text, size_t count) {
    // For "aéb" (bytes 61 C3 A9 62) and a count of 2, a and C3 are counted, A9 is skipped, and the
    // loop stops at 62 and returns 3. A text with fewer characters returns its full size.
    size_t i = 0;
    for (size_t chars = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == count) break;
        ++chars;
    }
    return i;
}

}  // namespace

// `open` disables just the entries that need a playlist: save, loop and clear. Following is view
// state and can be changed without one.
std::vector<MenuEntry> playlist_menu_entries(bool open, bool looping, bool follow) {
    using C = PlaylistMenuChoice;
    return {
        {"Open playlist\xE2\x80\xA6", true, C::OpenPlaylist, false},
        {"Files as playlist\xE2\x80\xA6", true, C::FilesAsPlaylist, false},
        {"Save playlist", open, C::SavePlaylist, false},
        {toggle_label(looping, "Loop"), open, C::ToggleLoop, true},
        {toggle_label(follow, "Follow the track on air"), true, C::ToggleFollow, false},
        {"Show current", true, C::ShowCurrent, false},
        {"Clear playlist", open, C::ClearPlaylist, true},
    };
}

std::string delete_row_label(std::string_view title) {
    // The title is cut before visual_text reorders it, so the 40 characters kept are the first in
    // reading order, not the leftmost on screen.
    const std::string label =
        fmt::format("Delete \xE2\x80\x9C{}\xE2\x80\x9D", title.substr(0, utf8_prefix_bytes(title, kDeleteTitleChars)));
    return std::string(app::visual_text(label));
}

std::optional<PlaylistMenuChoice> playlist_menu(bool open, bool looping, bool follow) {
    std::optional<PlaylistMenuChoice> chosen;
    // The entries are built anew in each frame the popup is shown, so ticks and enabled states
    // keep up with the flags.
    for (const auto& entry : playlist_menu_entries(open, looping, follow)) {
        if (entry.separator_before) ImGui::Separator();
        // MenuItem closes the popup when clicked; a disabled one ignores clicks.
        if (ImGui::MenuItem(entry.label.c_str(), nullptr, false, entry.enabled)) chosen = entry.choice;
    }
    return chosen;
}

void playlist_row_menu(const RowMenuInputs& in, std::optional<PlaylistMenuChoice>& choice,
                       std::vector<RowAction>& actions) {
    // Written only after a click, so a choice already made in this frame is not wiped by a menu
    // that reports none.
    if (auto chosen = playlist_menu(in.playlist_open, in.looping, in.follow)) choice = chosen;
    ImGui::Separator();
    if (ImGui::MenuItem("Voice track after this")) actions.push_back({RowActionKind::VoiceTrackAfter, in.row});
    ImGui::Separator();
    // Without an item the label has empty quotes.
    const std::string label = delete_row_label(in.item ? std::string_view(in.item->title) : std::string_view());
    if (ImGui::MenuItem(label.c_str(), nullptr, false, !in.on_air)) actions.push_back({RowActionKind::DeleteRow, in.row});
    // IsItemHovered asks about the item drawn last, so this must come right after the delete
    // entry. That entry is disabled while on air, and ImGui reports no hover on disabled items
    // without this flag.
    if (in.on_air && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", kOnAirHint);
}

}  // namespace vyr::views
