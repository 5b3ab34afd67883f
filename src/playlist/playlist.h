// The playlist model: the one open playlist, its items and their states.
//
// Every part of the program that shows, plays, saves or restores a playlist
// works on these records; the file readers and writers (playlist_file.h)
// produce and consume them. Plain data plus the few operations that change
// the list's shape. Rows kept outside the playlist (the next item, the rows
// held by the playlist decks, the open detail window, the scan slots) are
// passed in as KeptRows so that they stay on the same item when rows move.
// All of it runs on the user-interface thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playlist/cue_info.h"
#include "util/indirect_list.h"
#include "util/result.h"

namespace vyr::playlist {

// Where an item stands. Loading and InPlayer carry the playlist deck (4-6);
// Failed carries the text that says why the file cannot be played.
struct ItemState {
    enum class Kind : std::uint8_t { Waiting, Loading, InPlayer, Played, Skipped, Failed, Note };

    Kind kind = Kind::Waiting;
    std::size_t deck = 0;  // Loading / InPlayer only
    std::string error;     // Failed only

    static ItemState waiting() { return {}; }
    static ItemState loading(std::size_t deck) { return {Kind::Loading, deck, {}}; }
    static ItemState in_player(std::size_t deck) { return {Kind::InPlayer, deck, {}}; }
    static ItemState played() { return {Kind::Played, 0, {}}; }
    static ItemState skipped() { return {Kind::Skipped, 0, {}}; }
    static ItemState failed(std::string text) { return {Kind::Failed, 0, std::move(text)}; }
    static ItemState note() { return {Kind::Note, 0, {}}; }

    bool is(Kind k) const { return kind == k; }
    bool operator==(const ItemState&) const = default;
};

// The word the resume state keeps for a state: "waiting" (also for Loading,
// InPlayer and Failed, which a restarted program retries), "played",
// "skipped" or "note".
std::string_view resume_word(const ItemState& state);
// The state a resume word stands for; unknown words read as Waiting.
ItemState state_from_resume_word(std::string_view word);

// The format a playlist was read in and is saved in.
enum class PlaylistFormat : std::uint8_t { VyrText, M3u, Pls, Log };

// "vyr", "m3u", "pls", "log": the resume state's words.
std::string_view format_word(PlaylistFormat format);
std::optional<PlaylistFormat> format_from_word(std::string_view word);

using RawPairs = std::vector<std::pair<std::string, std::string>>;

struct PlaylistItem {
    std::optional<double> duration;       // seconds
    std::optional<CueInfo> cue;           // companion cue data, or none
    std::string path;                     // the audio file as the playlist names it; empty for a Note
    std::string title;
    RawPairs raw;                         // the file's own lines, written back unchanged
    std::optional<std::string> kind;      // "MUSIC", "JINGLE", "LINER", "ADVERT", "NOTE", "VT", ...
    std::optional<std::string> sched;     // "HH:MM" or "HH:MM:SS" as the file gave it
    ItemState state;
    std::optional<std::uint8_t> fader;    // 0 or 1 (playlist fader 1 or 2)
    bool fad = false;                     // waits for a fader or manual start
    bool stop = false;                    // the sequence stops after this item
    std::optional<std::string> played_start;  // local "%H:%M:%S"
    std::optional<std::string> played_stop;

    bool operator==(const PlaylistItem&) const = default;
};

// A playlist's items in order. Each item lives in its own allocation, so
// moving a row in a long playlist shifts pointers, not items.
using ItemList = IndirectList<PlaylistItem>;

struct Playlist {
    std::string name;                     // file name with extension, or "Button Box" / "Selected files"
    ItemList items;
    std::vector<std::string> header;      // own text format: the lines before the first item
    std::optional<std::filesystem::path> source;  // none for a built playlist (cannot be saved)
    std::uint64_t next = 0;               // row from which installing seeks the first next item
    bool looping = false;
    PlaylistFormat format = PlaylistFormat::VyrText;

    bool operator==(const Playlist&) const = default;
};

// Splits a leading "HH:MM" or "HH:MM:SS" (two ASCII digits per part, no range
// check) followed by a blank off a title: ("07:30", "News") from
// "07:30 News". Anything else gives (none, the text unchanged).
std::pair<std::optional<std::string>, std::string> split_leading_time(std::string_view text);

// The title a file gives when none is known: its last path component (split
// at "\" and "/") without the part from its last "."; ".hidden" stays whole;
// a path without a last component ("C:\", "..") gives the whole path.
std::string title_from_path(std::string_view path);

// A fresh Waiting item. The title (given, else from the file name) loses a
// leading time to `sched`.
PlaylistItem new_playlist_item(std::string path, std::optional<std::string> title = std::nullopt,
                               std::optional<std::string> kind = std::nullopt);

// One entry of a list of picked files: a path and an optional label.
struct PlaylistEntry {
    std::string path;
    std::optional<std::string> label;
};

// A built playlist: one item per entry, no source, own text format.
Playlist playlist_from_entries(std::string name, const std::vector<PlaylistEntry>& entries);

// The rows the program keeps outside the playlist. Null members are simply
// not kept by the caller. `others` holds every further row some module keeps
// (the voice-track anchor, restored starts waiting for their deck): they
// follow inserts, moves and removals like the rest.
struct KeptRows {
    std::optional<std::size_t>* next_item = nullptr;
    std::array<std::optional<std::size_t>*, 3> deck_rows{};  // playlist decks 4, 5, 6
    std::optional<std::size_t>* detail_entry = nullptr;
    std::vector<std::optional<std::size_t>>* scan_slots = nullptr;
    std::vector<std::optional<std::size_t>*> others;
};

// Inserts `item` before `row` (or at the end when no row is given or it lies
// beyond the end) and moves every kept row at or after it down by one. The
// inserted item becomes the next item when there was none or when it took
// the next item's place. Returns the row the item went to. No scan slot is
// made for it: the caller fills its cue and duration.
std::size_t insert_item(Playlist& playlist, const KeptRows& rows, std::optional<std::size_t> row,
                        PlaylistItem item);

// insert_item on the open playlist; with none open, a "Button Box" playlist
// is built and handed to `install` (which installs it so that `open` holds
// it), the item is appended and becomes the next item.
void insert_playlist_item(std::optional<Playlist>& open, const KeptRows& rows,
                          std::optional<std::size_t> row, PlaylistItem item,
                          const std::function<void(Playlist)>& install);

// To call right after the caller removed the item at `row`: kept rows on it
// become none, later ones move up one. Returns which playlist decks (index 0
// = deck 4) held the removed row; the caller resets them (which stops their
// sound). Their kept row is already cleared.
std::array<bool, 3> shift_indices_after_remove(const KeptRows& rows, std::size_t row);

// Moves the item at `from` to min(`to`, last row); every kept row follows its
// item (the moved one goes with it, the ones between close the gap). Nothing
// when `from` is not a row or the place does not change. Returns the row the
// item went to, or none when nothing moved. Costs the distance moved plus
// one pass over the scan slots.
std::optional<std::size_t> move_item(Playlist& playlist, const KeptRows& rows, std::size_t from,
                                     std::size_t to);

// The item for a file dropped into the playlist from a held selection:
// `path` as held (not mapped), the selection's title, the cue data read
// from the mapped path, and the outcome of checking the mapped file (a
// known duration, or the error that makes the item Failed; it is inserted
// all the same).
PlaylistItem item_for_selection(std::string path, std::optional<std::string> title,
                                std::optional<CueInfo> cue,
                                const Result<std::optional<double>>& playable);

}  // namespace vyr::playlist
