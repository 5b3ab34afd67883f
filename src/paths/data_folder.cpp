#include "paths/data_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "legacy/text_decode.h"
#include "paths/unicode_text.h"
#include "util/safe_file.h"

namespace vyr::paths {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// The folders whose programs are installed by the system for every user:
// the analogue of "Program Files", where a program must not write.
constexpr std::string_view kSystemFolders[] = {"/usr", "/opt"};

}  // namespace

std::string path_compare_text(std::string_view path) {
    std::string text = utf8_lossy(path);
    constexpr std::string_view kVerbatim = "\\\\?\\";
    std::string_view rest(text);
    while (rest.substr(0, kVerbatim.size()) == kVerbatim) rest.remove_prefix(kVerbatim.size());
    std::string out(rest);
    for (char& c : out)
        if (c == '/') c = '\\';
    return unicode_lower(out);
}

std::string path_compare_text(const fs::path& path) { return path_compare_text(std::string_view(path.native())); }

bool is_system_install(const fs::path& program_folder) {
    const std::string a = path_compare_text(program_folder);
    for (std::string_view folder : kSystemFolders) {
        std::string b = path_compare_text(folder);
        if (b.empty()) continue;
        while (!b.empty() && b.back() == '\\') b.pop_back();
        b.push_back('\\');
        // Including the separator keeps "/usr2/..." or "/optical/..." out.
        if (a.compare(0, b.size(), b) == 0) return true;
    }
    return false;
}

fs::path choose_data_folder(const DataFolderInputs& in) {
    const fs::path program = in.program_folder.empty() ? fs::path(".") : in.program_folder;
    if (!is_system_install(program) && in.program_folder_writable) return program;

    // Per-user data. XDG says a relative $XDG_DATA_HOME is invalid and is to
    // be ignored.
    if (in.xdg_data_home && !in.xdg_data_home->empty() && in.xdg_data_home->front() == '/')
        return fs::path(*in.xdg_data_home) / "vyr";
    if (in.home && !in.home->empty()) return fs::path(*in.home) / ".local" / "share" / "vyr";
    // No home at all (a bare service account): nowhere better than our own
    // folder; writes there fail and report on their own.
    return program;
}

fs::path program_folder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return ".";
    const fs::path parent = exe.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

fs::path init_data_folder() {
    DataFolderInputs in;
    in.program_folder = program_folder();
    in.program_folder_writable = ::access(in.program_folder.c_str(), W_OK) == 0;
    in.xdg_data_home = env_value("XDG_DATA_HOME");
    in.home = env_value("HOME");
    fs::path folder = choose_data_folder(in);
    std::error_code ec;
    fs::create_directories(folder, ec);  // failures show up at the first file operation
    return folder;
}

const fs::path& data_folder() {
    // A function-local static is the once-only cell: one first caller runs
    // the initialiser, concurrent first callers wait for it.
    static const fs::path folder = init_data_folder();
    return folder;
}

bool model_says_raspberry_pi(std::string_view model) {
    if (!legacy::is_valid_utf8(model)) return false;
    return model.find("Raspberry Pi") != std::string_view::npos;
}

bool init_is_raspberry_pi() {
    const auto text = vyr::read_file("/proc/device-tree/model");
    return text.ok() && model_says_raspberry_pi(*text);
}

bool is_raspberry_pi() {
    static const bool flag = init_is_raspberry_pi();
    return flag;
}

}  // namespace vyr::paths
