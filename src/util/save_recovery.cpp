#include "util/save_recovery.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "util/log.h"
#include "util/safe_file.h"

namespace vyr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJournalHead = "VYR save journal 1";
constexpr std::string_view kJournalEnd = "end";
constexpr std::string_view kJournalPrefix = "vyr_save.";
constexpr std::string_view kJournalSuffix = ".journal";
constexpr std::string_view kNotesPrefix = "vyr_temp_folders.";
// What the writers put after "<target>.<pid>.<n>": the playlists,
// settings, buttons, timed events, path mapping and cue files ("saving"),
// the resume file ("json.tmp") and an edit's sound ("part").
constexpr std::string_view kTempExtensions[] = {".saving", ".json.tmp", ".part"};
// A journal names a handful of files; anything larger is not one of ours.
constexpr std::size_t kMaxJournalBytes = std::size_t{1} << 20;

struct Shared {
    std::mutex lock;
    fs::path folder;
    pid_t noted_by = 0;  // the set below belongs to this process, not to a parent we were forked from
    std::set<std::string> noted;
};

Shared& shared() {
    // Never destroyed: a save on a worker may still note a folder while
    // the process exits.
    static Shared* s = new Shared;
    return *s;
}

std::atomic<unsigned> g_counter{0};
std::atomic<SaveStepHook> g_hook{nullptr};

// Paths in a line: a line break or a tab in a name must not split it.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool all_digits(std::string_view t) { return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos; }

std::optional<long> number_of(std::string_view t) {
    if (!all_digits(t)) return std::nullopt;
    long v = 0;
    const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (err != std::errc() || end != t.data() + t.size() || v <= 0) return std::nullopt;
    return v;
}

// A process that can no longer touch its files: one that has ended, or
// this one (at start it has saved nothing yet; after a restart in a fresh
// container it may well have the number the killed one had).
bool finished(long pid) {
    if (pid == long(::getpid())) return true;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The process in a name "<prefix><pid>.<n><suffix>", or none.
std::optional<long> owner_of_journal(std::string_view name) {
    if (!name.starts_with(kJournalPrefix) || !name.ends_with(kJournalSuffix)) return std::nullopt;
    if (name.size() <= kJournalPrefix.size() + kJournalSuffix.size()) return std::nullopt;
    const std::string_view middle =
        name.substr(kJournalPrefix.size(), name.size() - kJournalPrefix.size() - kJournalSuffix.size());
    const size_t dot = middle.find('.');
    if (dot == std::string_view::npos || !all_digits(middle.substr(dot + 1))) return std::nullopt;
    return number_of(middle.substr(0, dot));
}

// The process in a temporary name "<target>.<pid>.<n>.<ext>", or none.
std::optional<long> owner_of_temporary(std::string_view name) {
    for (std::string_view ext : kTempExtensions) {
        if (!name.ends_with(ext)) continue;
        std::string_view rest = name.substr(0, name.size() - ext.size());
        const size_t n_dot = rest.rfind('.');
        if (n_dot == std::string_view::npos || !all_digits(rest.substr(n_dot + 1))) return std::nullopt;
        rest = rest.substr(0, n_dot);
        const size_t pid_dot = rest.rfind('.');
        if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
        return number_of(rest.substr(pid_dot + 1));
    }
    return std::nullopt;
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

fs::path folder_of(const fs::path& file) {
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The folder as one text, so that two spellings of it are scanned once.
std::string folder_key(const fs::path& folder) {
    std::error_code ec;
    fs::path p = fs::absolute(folder, ec);
    if (ec) p = folder;
    return p.lexically_normal().string();
}

void note_folder(const fs::path& folder) {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    if (s.folder.empty()) return;
    const pid_t pid = ::getpid();
    if (s.noted_by != pid) {
        s.noted.clear();
        s.noted_by = pid;
    }
    std::string key = folder_key(folder);
    if (s.noted.contains(key)) return;
    const fs::path notes = s.folder / fmt::format("{}{}", kNotesPrefix, long(pid));
    const int fd = ::open(notes.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = escaped(key) + "\n";
    // One write: a kill leaves the whole line or none of it. No sync: a
    // note lost to a power cut costs a leftover file, nothing more.
    const bool written = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ::close(fd);
    if (written) s.noted.insert(std::move(key));
}

struct Journal {
    std::vector<JournalEntry> entries;
};

std::optional<Journal> parse_journal(std::string_view text) {
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.size() < 2 || lines.front() != kJournalHead || lines.back() != kJournalEnd) return std::nullopt;
    Journal j;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        const size_t tab = lines[i].find('\t');
        if (tab == std::string_view::npos) return std::nullopt;
        auto temp = unescaped(lines[i].substr(0, tab));
        auto target = unescaped(lines[i].substr(tab + 1));
        if (!temp || !target || temp->empty() || target->empty()) return std::nullopt;
        j.entries.push_back(JournalEntry{std::move(*temp), fs::path(std::move(*target))});
    }
    return j;
}

// Finishes one journal's renames; a temporary file that is gone was
// renamed before the kill.
void roll_forward(const fs::path& journal) {
    auto bytes = read_file_bytes(journal, kMaxJournalBytes);
    if (!bytes) {
        log_line(fmt::format("Can't finish the interrupted save in {}: {}", journal.string(), bytes.error()));
        return;
    }
    auto parsed = parse_journal(*bytes);
    if (!parsed) {
        // Never written whole (the journal is renamed into place), so no
        // rename was made from it: its files are all the old ones.
        log_line(fmt::format("Ignored the unreadable save journal {}", journal.string()));
        remove_save_journal(journal);
        return;
    }
    std::set<std::string> folders;
    for (const JournalEntry& e : parsed->entries) {
        struct stat st {};
        if (::lstat(e.temp.c_str(), &st) != 0) continue;
        if (::rename(e.temp.c_str(), e.target.c_str()) != 0) {
            log_line(fmt::format("Can't finish saving {}: {}", e.target.string(), std::strerror(errno)));
            ::unlink(e.temp.c_str());
            continue;
        }
        folders.insert(folder_of(e.target).string());
    }
    for (const std::string& f : folders) sync_folder(f);
    remove_save_journal(journal);
    std::string names;
    for (const JournalEntry& e : parsed->entries) names += (names.empty() ? "" : ", ") + e.target.filename().string();
    log_line(fmt::format("Finished a save that a kill interrupted: {}", names));
}

}  // namespace

void set_recovery_folder(const fs::path& folder) {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    s.folder = folder;
    s.noted.clear();
    s.noted_by = ::getpid();
}

fs::path recovery_folder() {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    return s.folder;
}

std::string temporary_path(const fs::path& target, std::string_view ext) {
    note_folder(folder_of(target));
    return fmt::format("{}.{}.{}.{}", target.string(), long(::getpid()), g_counter.fetch_add(1), ext);
}

Result<fs::path> write_save_journal(const fs::path& folder, const std::vector<JournalEntry>& entries) {
    std::set<std::string> temp_folders;
    std::string text = std::string(kJournalHead) + "\n";
    for (const JournalEntry& e : entries) {
        text += escaped(e.temp) + "\t" + escaped(e.target.string()) + "\n";
        temp_folders.insert(folder_of(fs::path(e.temp)).string());
    }
    text += std::string(kJournalEnd) + "\n";
    // The temporary files were synced by their writers; their names are
    // made to last as long as the journal that names them.
    for (const std::string& f : temp_folders) sync_folder(f);
    const fs::path journal =
        folder / fmt::format("{}{}.{}{}", kJournalPrefix, long(::getpid()), g_counter.fetch_add(1), kJournalSuffix);
    if (Status s = replace_file(journal, text, "saving", FileAccess::OwnerOnly); !s) return make_error(s.error());
    return journal;
}

void remove_save_journal(const fs::path& journal) {
    if (::unlink(journal.c_str()) == 0) sync_folder(folder_of(journal));
}

void set_save_step_hook(SaveStepHook hook) { g_hook.store(hook); }

void save_step(std::string_view step) {
    if (SaveStepHook hook = g_hook.load()) hook(step);
}

std::size_t finish_interrupted_saves(const fs::path& data) {
    std::vector<std::pair<std::string, fs::path>> due;  // by name: the order they were made in one process
    std::error_code ec;
    for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto owner = owner_of_journal(name);
        if (owner && finished(*owner)) due.emplace_back(name, it->path());
    }
    std::sort(due.begin(), due.end());
    for (const auto& [name, path] : due) roll_forward(path);
    return due.size();
}

std::size_t remove_stale_temporaries(const fs::path& data, const std::vector<fs::path>& folders) {
    std::vector<fs::path> scan{data};
    scan.insert(scan.end(), folders.begin(), folders.end());
    std::vector<fs::path> spent_notes;
    std::error_code ec;
    for (fs::directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kNotesPrefix)) continue;
        const auto owner = number_of(std::string_view(name).substr(kNotesPrefix.size()));
        if (!owner || !finished(*owner)) continue;
        spent_notes.push_back(it->path());
        auto text = read_file_bytes(it->path(), kMaxJournalBytes);
        if (!text) continue;
        for (std::string_view line : lines_of(*text))
            if (auto folder = unescaped(line); folder && !folder->empty()) scan.emplace_back(*folder);
    }

    std::set<std::string> seen;
    std::size_t removed = 0;
    for (const fs::path& folder : scan) {
        if (folder.empty() || !seen.insert(folder_key(folder)).second) continue;
        std::error_code list_ec;
        for (fs::directory_iterator it(folder, list_ec), end; !list_ec && it != end; it.increment(list_ec)) {
            const std::string name = it->path().filename().string();
            const auto owner = owner_of_temporary(name);
            if (!owner || !finished(*owner)) continue;
            std::error_code type_ec;
            if (!it->is_symlink(type_ec) && !it->is_regular_file(type_ec)) continue;
            if (::unlink(it->path().c_str()) == 0) ++removed;
        }
    }
    for (const fs::path& notes : spent_notes) ::unlink(notes.c_str());
    return removed;
}

bool remove_own_note() {
    Shared& s = shared();
    std::lock_guard guard(s.lock);
    if (s.folder.empty()) return true;
    const long pid = long(::getpid());
    const fs::path notes = s.folder / fmt::format("{}{}", kNotesPrefix, pid);
    std::error_code gone;
    if (s.noted_by != pid_t(pid)) return !fs::exists(notes, gone);
    for (const std::string& folder : s.noted) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (owner_of_temporary(it->path().filename().string()) == pid) return false;
    }
    if (::unlink(notes.c_str()) != 0 && errno != ENOENT) return false;
    s.noted.clear();
    return true;
}

}  // namespace vyr
