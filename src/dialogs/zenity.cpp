#include "dialogs/zenity.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

extern char** environ;

namespace vyr::dialogs {

namespace {

// Line ends cannot be typed into the dialog's name field, so they make a
// safe separator between the paths of a multiple choice.
constexpr char kSeparator = '\n';

std::string folder_with_slash(const std::filesystem::path& folder) {
    std::string text = folder.string();
    // zenity opens a folder (rather than selecting it) only when the name
    // ends in "/".
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// Closes a file descriptor once, whatever path leaves the function.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace

std::vector<std::string> zenity_arguments(const NativeDialog& d) {
    std::vector<std::string> args{"--file-selection"};
    switch (d.kind) {
        case DialogKind::PickFile: break;
        case DialogKind::PickFiles:
            args.emplace_back("--multiple");
            args.emplace_back(std::string("--separator=") + kSeparator);
            break;
        case DialogKind::PickFolder: args.emplace_back("--directory"); break;
        case DialogKind::SaveFile:
            args.emplace_back("--save");
            args.emplace_back("--confirm-overwrite");
            break;
    }

    if (d.kind == DialogKind::SaveFile && d.suggested_name) {
        const std::string name = *d.suggested_name;
        if (d.start_folder && !d.start_folder->empty())
            args.push_back("--filename=" + folder_with_slash(*d.start_folder) + name);
        else if (!name.empty())
            args.push_back("--filename=" + name);
    } else if (d.start_folder && !d.start_folder->empty()) {
        args.push_back("--filename=" + folder_with_slash(*d.start_folder));
    }

    if (d.filter && d.kind != DialogKind::PickFolder) {
        std::string patterns;
        for (const auto& ext : d.filter->extensions) {
            if (!patterns.empty()) patterns += ' ';
            patterns += "*." + ext;
        }
        args.push_back(fmt::format("--file-filter={} | {}", d.filter->name, patterns));
    }

    // No --attach: zenity 3.44 takes it for its message boxes but never
    // makes a file chooser transient for that window (checked: the chooser
    // gets no WM_TRANSIENT_FOR), and --modal without an owner only marks
    // the dialog modal to itself. The owner stays in the request for a
    // dialog back end that can use it.
    return args;
}

std::vector<std::filesystem::path> parse_zenity_output(std::string_view output, DialogKind kind) {
    if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
    std::vector<std::filesystem::path> paths;
    if (output.empty()) return paths;
    if (kind != DialogKind::PickFiles) {
        paths.emplace_back(std::string(output));
        return paths;
    }
    size_t start = 0;
    while (start <= output.size()) {
        size_t end = output.find(kSeparator, start);
        if (end == std::string_view::npos) end = output.size();
        if (end > start) paths.emplace_back(std::string(output.substr(start, end - start)));
        start = end + 1;
    }
    return paths;
}

std::vector<std::filesystem::path> show_native_dialog(const NativeDialog& dialog) {
    std::vector<std::string> argv{"zenity"};
    for (auto& a : zenity_arguments(dialog)) argv.push_back(std::move(a));
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
    Fd read_end(pipe_fds[0]);
    Fd write_end(pipe_fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
    // GTK's warnings would only clutter the program's own log lines.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = ::posix_spawnp(&pid, "zenity", &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.reset();
    if (err != 0) return {};

    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    read_end.reset();

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return {};
    }
    // 0 is a choice; 1 is Cancel or the window closed; anything else failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return parse_zenity_output(output, dialog.kind);
}

}  // namespace vyr::dialogs
