#include "paths/path_mapping.h"

#include <fmt/format.h>

#include "legacy/text_decode.h"
#include "util/safe_file.h"

namespace vyr::paths {

namespace {

// A `to` written the Windows way ("E:\Audio", "\\nas\share", "\Audio")
// keeps the rest as it is; any other target is a path on this machine.
bool is_windows_form(std::string_view to) {
    const bool drive = to.size() >= 2 && ((to[0] >= 'A' && to[0] <= 'Z') || (to[0] >= 'a' && to[0] <= 'z')) &&
                       to[1] == ':';
    return drive || (!to.empty() && to.front() == '\\');
}

}  // namespace

std::vector<PathMapping> path_mappings(std::string_view text) {
    std::vector<PathMapping> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        line = legacy::trim_unicode_space(line);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t arrow = line.find("=>");
        if (arrow == std::string_view::npos) continue;
        const std::string_view from = legacy::trim_unicode_space(line.substr(0, arrow));
        const std::string_view to = legacy::trim_unicode_space(line.substr(arrow + 2));
        if (from.empty() || to.empty()) continue;
        out.push_back({std::string(from), std::string(to)});
    }
    return out;
}

std::string path_match_key(std::string_view text) {
    std::string key(text);
    for (char& c : key) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

std::string map_path(std::string_view mapping_text, std::string_view path) {
    return map_path(path_mappings(mapping_text), path);
}

std::string map_path(const std::vector<PathMapping>& mappings, std::string_view path) {
    // The path's bytes are compared and carried over as they are: a Linux
    // file name need not be valid UTF-8, and turning its odd bytes into
    // U+FFFD would name a file that does not exist.
    const std::string key = path_match_key(path);
    for (const PathMapping& m : mappings) {
        std::string prefix = path_match_key(m.from);
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        if (key.size() < prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
        // The match must end at a separator: D:\Audio is no prefix of D:\Audio2.
        if (key.size() != prefix.size() && key[prefix.size()] != '/') continue;

        std::string out = m.to;
        while (!out.empty() && (out.back() == '/' || out.back() == '\\')) out.pop_back();
        std::string rest(path.substr(prefix.size()));
        if (!is_windows_form(m.to))
            for (char& c : rest)
                if (c == '\\') c = '/';
        return out + rest;
    }
    return std::string(path);
}

std::string read_paths_text(const std::filesystem::path& folder) { return read_paths_file(folder).text; }

PathsRead read_paths_file(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kPathsFileName;
    PathsRead out;
    auto text = vyr::read_file(file, kMaxPathsFileBytes);
    if (!text.ok()) {
        out.text = std::string(kDefaultPathsText);
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(file, ec))) out.problem = text.error();
        return out;
    }
    if (!legacy::is_valid_utf8(*text)) {
        out.text = std::string(kDefaultPathsText);
        out.problem = fmt::format("Can't read {}: not UTF-8 text", file.string());
        return out;
    }
    out.text = std::move(*text);
    return out;
}

namespace {

// A path's components: either separator, repeated separators ignored.
std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && (path[i] == '/' || path[i] == '\\')) ++i;
        size_t j = i;
        while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j;
    }
    return parts;
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) {
    const bool abs_a = !a.empty() && (a[0] == '/' || a[0] == '\\');
    const bool abs_b = !b.empty() && (b[0] == '/' || b[0] == '\\');
    return abs_a == abs_b && path_components(a) == path_components(b);
}

}  // namespace vyr::paths
