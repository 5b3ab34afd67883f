// What a Folder button shows: the audio files of one folder, in natural
// order, and the search that narrows them down.
//
//   listing ........ audio_files_in_folder, scan_box_folder_thread
//   natural order .. natural_key, sort_naturally
//   search ......... search_words, stem_matches
//
// The listing runs on a thread of its own (a folder on a slow share, or one
// of ten thousand files, never stalls a frame); everything else is pure and
// runs on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/channel.h"

namespace vyr::buttonbox {

// --- listing -----------------------------------------------------------------

// Whether a file name is listed: its extension (the text after the last
// dot, when that dot is not the name's first character) is one of the
// audio extensions, compared without ASCII case.
bool listed_audio_name(std::string_view file_name);

// The audio files directly in `folder`, full paths, in the order the
// system lists them. Directories are skipped; links are not followed, so a
// link to a folder is judged by its own name like a file. An unreadable or
// missing folder gives an empty list. Any thread.
std::vector<std::filesystem::path> audio_files_in_folder(const std::filesystem::path& folder);

// Thread body: locates the folder like an audio path, lists and sorts it,
// sends the list once. A send to a closed view is ignored.
void scan_box_folder_thread(Sender<std::vector<std::filesystem::path>> out, std::string folder);

// Starts scan_box_folder_thread on a detached thread; the receiving end
// gets the sorted list.
Receiver<std::vector<std::filesystem::path>> start_folder_scan(std::string folder);

// --- natural order -----------------------------------------------------------

// A stem cut into (lower-cased text, number) parts: "Take 10" is
// {("take ", 10), ("", 0)}.
struct NaturalPart {
    std::string text;
    uint64_t number = 0;
    friend auto operator<=>(const NaturalPart&, const NaturalPart&) = default;
};
using NaturalKey = std::vector<NaturalPart>;

NaturalKey natural_key(std::string_view stem);

// Sorts by the natural key of each file's stem, computing every key once;
// files with equal keys keep their order.
void sort_naturally(std::vector<std::filesystem::path>& files);

// --- search --------------------------------------------------------------------

// The query lower-cased and split at Unicode white space, empty pieces
// dropped.
std::vector<std::string> search_words(std::string_view query);

// Whether the lower-cased stem of `path` holds every word.
bool stem_matches(std::string_view path, const std::vector<std::string>& words);

}  // namespace vyr::buttonbox
