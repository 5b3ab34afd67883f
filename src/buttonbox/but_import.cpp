/*
 * Builds a tree of button boxes from a ".but" file and the sub box files beside it.
 * import_but_file starts read_but_box at depth 0, which turns each numbered section into a button
 * and calls itself for a sub box whose file is found. One BoxImport gathers counts and missing
 * names through the whole recursion, and one SubBoxFolders keeps folder listings for it. A missing
 * sub box file leaves an empty box and is noted, while one that is found but cannot be read fails
 * the whole import.
 */
#include "buttonbox/but_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "legacy/text_decode.h"
#include "util/safe_file.h"

namespace vyr::buttonbox {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string* value) {
    return value ? std::string(legacy::trim_unicode_space(*value)) : std::string();
}

// "BUT" in capitals and a number 1..48 (an optional "+", blanks around it).
std::optional<unsigned> but_number(std::string_view name) {
    if (name.substr(0, 3) != "BUT") return std::nullopt;
    // from_chars takes neither blanks nor a "+", so both are removed first: "BUT +05" gives 5,
    // while "BUT++5" and "BUT5x" are refused.
    std::string_view rest = legacy::trim_unicode_space(name.substr(3));
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    unsigned n = 0;
    auto res = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (res.ec != std::errc() || res.ptr != rest.data() + rest.size()) return std::nullopt;
    if (n < 1 || n > kButtonsPerBox) return std::nullopt;
    return n;
}

float but_font_size(const std::string* value) {
    std::string_view v = value ? legacy::trim_unicode_space(*value) : std::string_view();
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    float size = kDefaultFontSize;
    auto res = std::from_chars(v.data(), v.data() + v.size(), size);
    // The end pointer is checked because "14pt" would otherwise count as 14. NaN needs its own
    // test, since std::clamp would hand it back unchanged; an infinity is left to the clamp and
    // ends at 40 or 6.
    if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() || std::isnan(size))
        size = kDefaultFontSize;
    return std::clamp(size, kMinFontSize, kMaxFontSize);
}

// Only the last extension goes, so "Jingles.old.but" gives "Jingles.old"; a name such as ".but"
// stays whole.
std::string stem_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Keep this list in step with the keys read_but_box reads into button fields. A key read there but
// absent here would also be stored as an extra.
const char* const kMappedKeys[] = {"file", "type", "caption", "backcoll", "backcolr", "fontcol", "font size",
                                   "font bold"};

}  // namespace

std::optional<Rgba> parse_but_colour(std::string_view text) {
    std::string_view v = legacy::trim_unicode_space(text);
    if (v.empty()) return std::nullopt;
    bool negative = false;
    if (v.front() == '+' || v.front() == '-') {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    uint64_t value = 0;
    auto res = std::from_chars(v.data(), v.data() + v.size(), value);
    if (res.ec != std::errc() || res.ptr != v.data() + v.size()) return std::nullopt;
    // "-0" is still accepted as black; any other negative number is refused.
    if (negative && value != 0) return std::nullopt;
    if (value > 0xFFFFFF) return std::nullopt;
    // The low byte is red: 255 gives pure red, and 16711680 (0xFF0000) gives pure blue.
    return Rgba{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                255};
}

std::vector<ButtonExtra> unmapped_but_entries(const legacy::IniSection& section) {
    std::vector<ButtonExtra> out;
    for (const auto& [key, value] : section.entries) {
        bool mapped = false;
        for (const char* k : kMappedKeys) mapped = mapped || legacy::ascii_iequals(key, k);
        if (!mapped) out.push_back({key, value});
    }
    return out;
}

std::string sub_box_file_name(const fs::path& path, unsigned n) {
    return fmt::format("{}~{}.but", stem_of(path), n);
}

// Lists a folder on the first request and answers later ones from memory, so a file added after
// that is not seen through the same object.
std::optional<fs::path> SubBoxFolders::find_ignoring_case(const fs::path& folder, const std::string& name) {
    auto listed = std::find_if(listed_.begin(), listed_.end(), [&](const Listing& l) { return l.folder == folder; });
    if (listed == listed_.end()) {
        Listing listing{folder, {}};
        ++listings_;
        std::error_code ec;
        // A bare file name has an empty parent path, which stands for the current folder. A folder
        // that cannot be opened yields no names but is still remembered, so it is not tried again.
        fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
        for (; !ec && it != end; it.increment(ec))
            listing.names.emplace_back(ascii_lower(it->path().filename().string()), it->path());
        listed_.push_back(std::move(listing));
        // push_back may move the vector's elements, so the iterator is taken afresh.
        listed = listed_.end() - 1;
    }
    const std::string wanted = ascii_lower(name);
    for (const auto& [lower, entry] : listed->names)
        if (lower == wanted) return entry;
    return std::nullopt;
}

std::optional<fs::path> find_sub_box_file(const fs::path& path, unsigned n, SubBoxFolders& folders) {
    const std::string name = sub_box_file_name(path, n);
    const fs::path folder = path.parent_path();
    const fs::path exact = folder / name;
    std::error_code ec;
    // The exact name is tried first, so a set whose names match never causes a folder listing.
    if (fs::exists(exact, ec)) return exact;
    // Same name but for letter case (sets copied from Windows).
    return folders.find_ignoring_case(folder, name);
}

std::optional<fs::path> find_sub_box_file(const fs::path& path, unsigned n) {
    SubBoxFolders folders;
    return find_sub_box_file(path, n, folders);
}

Result<ButtonBox> read_but_box(const fs::path& path, int depth, BoxImport& import) {
    SubBoxFolders folders;
    return read_but_box(path, depth, import, folders);
}

// Each level adds its findings to the caller's import and folders. The names grow with the depth
// ("Jingles~5.but", then "Jingles~5~2.but"), because a sub box's own path supplies the stem for
// the next level.
Result<ButtonBox> read_but_box(const fs::path& path, int depth, BoxImport& import, SubBoxFolders& folders) {
    Result<std::string> bytes = read_file(path, kMaxButFileBytes);
    if (!bytes) return make_error(bytes.error());
    // A byte-order mark is not part of the text: left in, a file in the
    // Windows code page would turn it into three letters before "[BUT1]"
    // and lose its first button.
    const std::string text = legacy::decode_legacy_text(legacy::strip_bom(*bytes));
    ButtonBox box = new_button_box();

    for (const legacy::IniSection& section : legacy::parse_ini_sections(text)) {
        const std::optional<unsigned> n = but_number(section.name);
        if (!n) continue;
        const std::string file = trimmed(legacy::find_value(section, "file"));
        const std::string* type_value = legacy::find_value(section, "type");
        // type_value stays a pointer so that a missing type, treated as "0" here, can be told
        // apart below from one that was written in the file.
        const std::string type = type_value ? trimmed(type_value) : std::string("0");

        Button b;
        if (type == "1") {
            b.kind = ButtonKind::Box;
            b.children = new_button_box();
            // Files at depths 0 to 6 open their sub boxes. At depth 7 the button keeps the fresh
            // box set above, and nothing is counted as nested or missing.
            if (depth < kButDepthLimit) {
                ++import.nested_box_count;
                if (std::optional<fs::path> sub = find_sub_box_file(path, *n, folders)) {
                    Result<ButtonBox> children = read_but_box(*sub, depth + 1, import, folders);
                    if (!children) return children;
                    b.children = std::move(children).value();
                } else {
                    import.missing_files.push_back(sub_box_file_name(path, *n));
                }
            }
        } else {
            // A section that is no sub box and names no file makes no button and is not counted;
            // its slot keeps what it held.
            if (file.empty()) continue;
            b.kind = legacy::has_audio_extension(file) ? ButtonKind::Audio : ButtonKind::Folder;
            b.path = file;
        }
        ++import.button_count;

        const auto c1 = parse_but_colour(trimmed(legacy::find_value(section, "backcoll")));
        const auto c2 = parse_but_colour(trimmed(legacy::find_value(section, "backcolr")));
        // Two colours make a left to right blend, or a solid tile when they are equal. With only
        // one given, both fields take it, so the tile is solid in that colour.
        if (c1 && c2) {
            b.colour1 = *c1;
            b.colour2 = *c2;
            b.shade = *c1 == *c2 ? Shade::Solid : Shade::LeftRight;
        } else if (c1 || c2) {
            b.colour1 = b.colour2 = c1 ? *c1 : *c2;
            b.shade = Shade::Solid;
        }  // else the fresh button's look
        // Without a usable font colour the text is black, not the white of a fresh button.
        b.text_colour = parse_but_colour(trimmed(legacy::find_value(section, "fontcol"))).value_or(Rgba{0, 0, 0, 255});
        b.font_size = but_font_size(legacy::find_value(section, "font size"));
        // Only "0" turns bold off; a missing or blank entry leaves it on.
        b.bold = trimmed(legacy::find_value(section, "font bold")) != "0";
        b.label = trimmed(legacy::find_value(section, "caption"));
        b.instant = false;
        // Keeps the type exactly as written, untrimmed, since "type" is among the mapped keys and
        // would otherwise be dropped.
        if (type_value) b.extras.push_back({"VYR3 Type", *type_value});
        for (ButtonExtra& x : unmapped_but_entries(section)) b.extras.push_back(std::move(x));
        // but_number guarantees 1 to 48, so the index is 0 to 47 and inside the box. When a number
        // occurs twice, the later section replaces the whole button, though both were counted.
        box.buttons[*n - 1] = std::move(b);
    }
    return box;
}

Result<BoxImport> import_but_file(const fs::path& path, SubBoxFolders* folders) {
    BoxImport import;
    SubBoxFolders own;
    // A caller that passes its own folders can reuse the listings across imports; otherwise they
    // last for this call.
    Result<ButtonBox> box = read_but_box(path, 0, import, folders ? *folders : own);
    if (!box) return make_error(box.error());
    import.button_box = std::move(box).value();
    import.top_file = path;
    return import;
}

}  // namespace vyr::buttonbox
