// Sections: writing, reading the text, finding and reading the file.
#include "buttonbox/buttons_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "legacy/text_decode.h"
#include "paths/data_folder.h"
#include "paths/unicode_text.h"
#include "schedule/settings.h"
#include "util/safe_file.h"

namespace vyr::buttonbox {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- writing

namespace {

const char* kind_text(ButtonKind kind) {
    switch (kind) {
        case ButtonKind::Audio: return "Audio";
        case ButtonKind::Box: return "Box";
        case ButtonKind::Folder: return "Folder";
        case ButtonKind::Empty: break;
    }
    return "";
}

const char* shade_text(Shade shade) {
    switch (shade) {
        case Shade::Solid: return "Solid";
        case Shade::LeftRight: return "LeftRight";
        case Shade::TopBottom: return "TopBottom";
    }
    return "Solid";
}

// A value as one line of valid UTF-8: invalid bytes and every control
// character (a line break would end the line early and could start a
// section of its own) become U+FFFD.
std::string line_value(std::string_view raw) {
    const std::string text = paths::utf8_lossy(raw);
    if (!has_control_character(text)) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += "\xEF\xBF\xBD";
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string colour_text(Rgba c) { return fmt::format("#{:02X}{:02X}{:02X}", c.r, c.g, c.b); }

// Shortest text that reads back as the same float, never with an exponent:
// 12 stays "12", 12.5 stays "12.5".
std::string font_size_text(float size) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, size, std::chars_format::fixed);
    if (res.ec != std::errc()) return "12";
    return std::string(buf, res.ptr);
}

}  // namespace

void write_box_section(std::string& out, const ButtonBox& box, const std::string& prefix) {
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        const Button& b = box.buttons[i];
        if (b.kind == ButtonKind::Empty) continue;
        std::string name = prefix + std::to_string(i + 1);
        out += "\n[" + name + "]\n";
        out += fmt::format("Type={}\n", kind_text(b.kind));
        // Text goes out as valid UTF-8 whatever the file system handed us
        // (one stray byte would make the reader refuse the whole file), and
        // as one line.
        if (b.kind == ButtonKind::Audio) out += fmt::format("File={}\n", line_value(b.path));
        if (b.kind == ButtonKind::Folder) out += fmt::format("Folder={}\n", line_value(b.path));
        out += fmt::format("Label={}\n", line_value(b.label));
        out += fmt::format("Instant={}\n", b.instant ? "1" : "0");
        out += fmt::format("Text={}\n", colour_text(b.text_colour));
        out += fmt::format("Colour1={}\n", colour_text(b.colour1));
        out += fmt::format("Colour2={}\n", colour_text(b.colour2));
        out += fmt::format("Shade={}\n", shade_text(b.shade));
        out += fmt::format("FontSize={}\n", font_size_text(b.font_size));
        out += fmt::format("Bold={}\n", b.bold ? "1" : "0");
        for (const ButtonExtra& x : b.extras)
            out += fmt::format("X.{}={}\n", line_value(x.key), line_value(x.value));
        if (b.kind == ButtonKind::Box) write_box_section(out, b.children, name + "/");
    }
}

std::string buttons_file_text(const ButtonBox& top) {
    std::string out = kButtonsFileHeader;
    out += '\n';
    write_box_section(out, top, "");
    return out;
}

namespace {

// The first free name among "X.bak", "X.bak2", "X.bak3", ...: an earlier
// rescued file is never overwritten by a later one.
fs::path free_backup_name(const fs::path& file) {
    std::error_code ec;
    for (int n = 1; n < 1000; ++n) {
        fs::path candidate = file;
        candidate += n == 1 ? std::string(".bak") : fmt::format(".bak{}", n);
        if (!fs::exists(fs::symlink_status(candidate, ec))) return candidate;
    }
    fs::path last = file;
    last += ".bak";
    return last;
}

// Keeps the file a save is about to replace as "vyr_buttons.txt.bak", so a
// slip in the set-up window can be undone by hand. Only a good file (one
// the reader would take) is kept, and only over an earlier good backup:
// a ".bak" holding a file the reader set aside at start-up stays.
void keep_last_good(const fs::path& target) {
    Result<std::string> old = read_file(target, kMaxButtonsFileBytes);
    if (!old || !legacy::is_valid_utf8(*old)) return;
    fs::path bak = target;
    bak += ".bak";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(bak, ec))) {
        Result<std::string> held = read_file(bak, kMaxButtonsFileBytes);
        if (!held || !legacy::is_valid_utf8(*held)) return;
    }
    (void)replace_file(bak, *old, "saving");
}

}  // namespace

namespace {

struct TreeSize {
    int deepest = 0;  // level of the deepest non-empty button
    std::size_t boxes = 0;
};

void measure(const ButtonBox& box, int level, TreeSize& size) {
    for (const Button& b : box.buttons) {
        if (b.kind == ButtonKind::Empty) continue;
        size.deepest = std::max(size.deepest, level);
        if (b.kind != ButtonKind::Box) continue;
        ++size.boxes;
        measure(b.children, level + 1, size);
    }
}

}  // namespace

std::optional<std::string> buttons_tree_refusal(const ButtonBox& top) {
    TreeSize size;
    measure(top, 1, size);
    if (size.deepest > kMaxButtonLevel)
        return fmt::format("sub boxes go at most {} levels deep (the top level counting as one), and this would "
                           "put a button {} levels deep",
                           kMaxButtonLevel, size.deepest);
    if (size.boxes > kMaxBoxesPerFile)
        return fmt::format("the Button Box holds at most {} sub boxes, and this would make {}", kMaxBoxesPerFile,
                           size.boxes);
    return std::nullopt;
}

Status keep_existing_buttons_file(const fs::path& target) {
    std::error_code ec;
    // Only a file can be kept; anything else in the way fails the write
    // that follows, with its own text.
    if (!fs::is_regular_file(target, ec)) return {};
    Result<std::string> old = read_file(target, kMaxButtonsFileBytes);
    if (!old) return make_error(old.error());
    fs::path bak = target;
    bak += ".bak";
    // ".bak" is the ordinary saves' name; one holding a file the reader
    // set aside (not UTF-8) stays, and so does any file of that sort.
    bool bak_usable = !fs::exists(fs::symlink_status(bak, ec));
    if (!bak_usable) {
        Result<std::string> held = read_file(bak, kMaxButtonsFileBytes);
        bak_usable = held && legacy::is_valid_utf8(*held);
    }
    if (!bak_usable || !legacy::is_valid_utf8(*old)) bak = free_backup_name(target);
    if (Status kept = replace_file(bak, *old, "saving"); !kept)
        return make_error(fmt::format("Can't keep {} as {}: {}", target.string(), bak.filename().string(),
                                      kept.error()));
    return {};
}

Status save_buttons_file(const ButtonBox& top, const std::optional<fs::path>& folder) {
    if (std::optional<std::string> why = buttons_tree_refusal(top))
        return make_error(fmt::format("Couldn't save the buttons: {}", *why));
    std::string text = buttons_file_text(top);
    if (text.size() > kMaxButtonsFileBytes)
        return make_error(fmt::format("Couldn't save the buttons: the file would be larger than {} MB",
                                      kMaxButtonsFileBytes >> 20));
    const fs::path& dir = folder ? *folder : paths::data_folder();
    const fs::path target = dir / kButtonsFileName;
    std::error_code ec;
    if (fs::is_regular_file(target, ec)) keep_last_good(target);
    Status st = replace_file(target, text, "saving");
    if (!st) return make_error(fmt::format("Couldn't save the buttons: {}", st.error()));
    return {};
}

// ---------------------------------------------------------------- reading the text

namespace {

// "5/3" -> {4, 2}; nullopt for anything that is not 1..kMaxBoxDepth numbers
// of 1..48 (an optional single "+" allowed before each).
std::optional<std::vector<int>> parse_section_name(std::string_view inner) {
    std::vector<int> path;
    size_t start = 0;
    while (true) {
        size_t slash = inner.find('/', start);
        std::string_view part = legacy::trim_unicode_space(
            inner.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (part.empty()) return std::nullopt;
        // A decimal number: leading zeros are allowed ("0005" is 5), and
        // anything past 48 is refused before it can overflow.
        int n = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
            if (n > kButtonsPerBox) return std::nullopt;
        }
        if (n < 1 || n > kButtonsPerBox) return std::nullopt;
        if (static_cast<int>(path.size()) >= kMaxBoxDepth - 1) return std::nullopt;
        path.push_back(n - 1);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return path;
}

// "#RRGGBB" (either case; "+" allowed as the first of the six) -> opaque
// colour.
std::optional<Rgba> parse_colour(std::string_view v) {
    if (v.size() != 7 || v[0] != '#') return std::nullopt;
    std::string_view digits = v.substr(1);
    if (digits[0] == '+') digits.remove_prefix(1);
    unsigned value = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
    return Rgba{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                static_cast<std::uint8_t>(value), 255};
}

// A number that is not finite (nan, inf) would reach the text layout as a
// size it cannot use; it gets the default like any other unreadable value.
float parse_font_size(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    float size = kDefaultFontSize;
    auto res = std::from_chars(v.data(), v.data() + v.size(), size);
    if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() || !std::isfinite(size))
        size = kDefaultFontSize;
    if (size < kMinFontSize) size = kMinFontSize;
    if (size > kMaxFontSize) size = kMaxFontSize;
    return size;
}

// Boxes made while reading one file. Every box costs 48 buttons, and a
// crafted file can ask for one at every level of every section path; past
// the budget the sections that need a new box are skipped.
struct BoxBudget {
    std::size_t made = 0;
    bool spend(const Button& b) {
        if (b.kind == ButtonKind::Box && b.children.buttons.size() == kButtonsPerBox) return true;
        if (made >= kMaxBoxesPerFile) return false;
        ++made;
        return true;
    }
};

// Walks `path` from `top`, turning every step that is not a box into one;
// null when the path leaves the box or the budget allows no new box.
Button* target_button(ButtonBox& top, const std::vector<int>& path, BoxBudget& budget) {
    ButtonBox* box = &top;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i] >= static_cast<int>(box->buttons.size())) return nullptr;
        Button& step = box->buttons[path[i]];
        if (!budget.spend(step)) return nullptr;
        make_box(step);
        box = &step.children;
    }
    if (path.back() >= static_cast<int>(box->buttons.size())) return nullptr;
    return &box->buttons[path.back()];
}

void apply_key(Button& b, std::string_view key, std::string_view value) {
    if (key == "Type") {
        if (value == "Audio") {
            b.kind = ButtonKind::Audio;
            b.path.clear();
            b.children = {};
        } else if (value == "Folder") {
            b.kind = ButtonKind::Folder;
            b.path.clear();
            b.children = {};
        } else if (value == "Box") {
            make_box(b);
        } else {
            b.kind = ButtonKind::Empty;
            b.path.clear();
            b.children = {};
        }
    } else if (key == "File") {
        if (b.kind == ButtonKind::Audio) b.path = value;
    } else if (key == "Folder") {
        if (b.kind == ButtonKind::Folder) b.path = value;
    } else if (key == "Label") {
        b.label = value;
    } else if (key == "Instant") {
        b.instant = value == "1";
    } else if (key == "Bold") {
        b.bold = value != "0";
    } else if (key == "Text" || key == "Colour1" || key == "Colour2") {
        if (auto c = parse_colour(value)) {
            (key == "Text" ? b.text_colour : key == "Colour1" ? b.colour1 : b.colour2) = *c;
        }
    } else if (key == "Shade") {
        b.shade = value == "LeftRight"   ? Shade::LeftRight
                  : value == "TopBottom" ? Shade::TopBottom
                                         : Shade::Solid;
    } else if (key == "FontSize") {
        b.font_size = parse_font_size(value);
    } else if (key.size() >= 2 && key.substr(0, 2) == "X.") {
        b.extras.push_back({std::string(key.substr(2)), std::string(value)});
    }
}

}  // namespace

ButtonBox parse_buttons_text(std::string_view text, std::size_t* skipped_sections) {
    ButtonBox top = new_button_box();
    BoxBudget budget;
    std::size_t skipped = 0;
    bool section_skipped = false;
    std::optional<std::vector<int>> section;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = legacy::trim_unicode_space(line);

        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = parse_section_name(line.substr(1, line.size() - 2));
            section_skipped = false;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || !section) continue;
        const std::string_view key = legacy::trim_unicode_space(line.substr(0, eq));
        const std::string_view value = legacy::trim_unicode_space(line.substr(eq + 1));
        Button* b = target_button(top, *section, budget);
        if (b && key == "Type" && value == "Box" && !budget.spend(*b)) b = nullptr;
        if (!b) {
            if (!section_skipped) ++skipped;
            section_skipped = true;
            continue;
        }
        apply_key(*b, key, value);
    }
    if (skipped_sections) *skipped_sections = skipped;
    return top;
}

// ---------------------------------------------------------------- finding the file

fs::path buttons_folder(std::string_view buttonbox_setting, const fs::path& data_folder) {
    std::string_view folder = legacy::trim_unicode_space(buttonbox_setting);
    return folder.empty() ? data_folder : fs::path(std::string(folder));
}

ButtonsFileRead read_buttons_file(std::string_view buttonbox_setting, const fs::path& data_folder) {
    const fs::path save_target = buttons_folder(buttonbox_setting, data_folder) / kButtonsFileName;
    const fs::path candidates[] = {save_target, data_folder / kButtonsFileName, fs::path(kButtonsFileName)};

    ButtonsFileRead out;
    for (size_t i = 0; i < std::size(candidates); ++i) {
        const fs::path& file = candidates[i];
        std::error_code ec;
        if (!fs::exists(file, ec)) continue;

        std::string why;
        if (fs::is_regular_file(file, ec)) {
            Result<std::string> bytes = read_file(file, kMaxButtonsFileBytes);
            if (bytes && legacy::is_valid_utf8(*bytes)) {
                std::size_t skipped = 0;
                out.box = parse_buttons_text(*bytes, &skipped);
                out.source = file;
                if (skipped > 0)
                    out.notice = fmt::format("{}: {} sections skipped, a Button Box file holds at most {} boxes",
                                             file.string(), skipped, kMaxBoxesPerFile);
                break;
            }
            why = bytes ? fmt::format("Can't read {}: not UTF-8 text", file.string()) : bytes.error();
        } else {
            why = fmt::format("Can't read {}: not a file", file.string());
        }

        // The next save writes exactly this name. A file that exists but
        // cannot be used may be the station's only copy of its Button Box
        // (a permission slip, a stray byte from an editor), so it is moved
        // aside before anything can write over it.
        if (i == 0 || fs::equivalent(file, save_target, ec)) {
            fs::path bak = free_backup_name(file);
            if (::rename(file.c_str(), bak.c_str()) == 0) {
                out.notice = fmt::format("{}. The file was kept as {}.", why, bak.string());
            } else {
                out.notice = fmt::format("{}. Couldn't keep a copy as {}: {}", why, bak.string(),
                                         std::strerror(errno));
            }
        }
    }
    if (out.source.empty()) out.box = new_button_box();
    return out;
}

ButtonsFileRead read_buttons_file(std::span<const std::string> settings_paths) {
    std::string folder = schedule::path_setting(settings_paths, schedule::PathKey::Buttonbox).value_or("");
    return read_buttons_file(folder, paths::data_folder());
}

}  // namespace vyr::buttonbox
