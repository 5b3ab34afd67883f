// Import of the earlier program's button sets: a ".but" file of 48 buttons
// and, beside it, one further file per sub box, named from the set's stem,
// "~" and the button number ("Jingles~5.but"), to seven levels below the
// top file.
//
//   [BUT5]
//   file=C:\Jingles\Station ID.wav
//   type=0
//   caption=Station ID
//   backcoll=255
//   backcolr=16711680
//   fontcol=16777215
//   font size=14
//   font bold=1
//
// The files are only read. import_but_file touches no shared state, so the
// migration's disk search may run it on its own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buttonbox/button_box.h"
#include "legacy/ini_sections.h"
#include "util/result.h"

namespace vyr::buttonbox {

// Sub box files are followed this many levels below the top file; a sub
// box button deeper down gets an empty box.
inline constexpr int kButDepthLimit = 7;

// The largest ".but" file read. A real one is a few kilobytes; anything near
// this is not a button set, and reading it whole would take the memory and
// the time of the window that asked.
inline constexpr std::size_t kMaxButFileBytes = std::size_t{4} << 20;

struct BoxImport {
    ButtonBox button_box;
    std::filesystem::path top_file;
    std::vector<std::string> missing_files;  // sub box file names not found, in the order met
    uint64_t button_count = 0;               // BUT sections made into buttons, all files
    uint64_t nested_box_count = 0;           // sub box buttons met at depths 0 to 6
};

// The names in the folders of one import, listed at most once per folder:
// a set whose sub box files are missing asks for the same folder once per
// missing file, and a folder may hold tens of thousands of names.
class SubBoxFolders {
public:
    // The name in `folder` that equals `name` but for ASCII letter case.
    std::optional<std::filesystem::path> find_ignoring_case(const std::filesystem::path& folder,
                                                            const std::string& name);
    // How many folders were listed.
    std::size_t listings() const { return listings_; }

private:
    struct Listing {
        std::filesystem::path folder;
        std::vector<std::pair<std::string, std::filesystem::path>> names;  // lower-cased name, entry
    };
    std::vector<Listing> listed_;
    std::size_t listings_ = 0;
};

// The whole set. Errors: "Can't read {}: {}" for the top file or any sub
// box file that exists but cannot be read (one larger than kMaxButFileBytes
// included). `folders`, when given, is the listing memory the import uses.
Result<BoxImport> import_but_file(const std::filesystem::path& path, SubBoxFolders* folders = nullptr);

// One file of the set at `depth` (0 = the top file), its sub boxes read
// into `import`.
Result<ButtonBox> read_but_box(const std::filesystem::path& path, int depth, BoxImport& import);
Result<ButtonBox> read_but_box(const std::filesystem::path& path, int depth, BoxImport& import,
                               SubBoxFolders& folders);

// A COLORREF number (red in the low byte) as an opaque colour; none for a
// blank, a word, a negative number or one above 0xFFFFFF.
std::optional<Rgba> parse_but_colour(std::string_view text);

// The entries of a section other than the ones the import maps to button
// fields, as extras, in file order.
std::vector<ButtonExtra> unmapped_but_entries(const legacy::IniSection& section);

// The sub box file for button `n` of the file `path`: "{stem}~{n}.but" in
// the same folder. When that exact name is missing, a name differing only
// in ASCII letter case is taken (sets copied from Windows often read
// "SET~3.BUT"). None when neither exists.
std::optional<std::filesystem::path> find_sub_box_file(const std::filesystem::path& path, unsigned n);
std::optional<std::filesystem::path> find_sub_box_file(const std::filesystem::path& path, unsigned n,
                                                       SubBoxFolders& folders);

// The sub box file name that would be looked for: "{stem}~{n}.but".
std::string sub_box_file_name(const std::filesystem::path& path, unsigned n);

}  // namespace vyr::buttonbox
