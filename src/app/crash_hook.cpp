// Sections:
//   prepared state      everything the crash paths need, made at install
//   signal-safe text    a fixed buffer with append helpers
//   restart             the decision and the relaunch (signal-safe)
//   fatal signals       the handler on the alternate stack
//   terminate           exceptions that escape an unguarded thread
//   guarded threads     the sink behind vyr::run_guarded
//   install
#include "app/crash_hook.h"

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <mutex>
#include <string_view>
#include <utility>

#include <boost/stacktrace.hpp>
#include <fmt/format.h>

#include "paths/data_folder.h"
#include "resume/crash_log.h"
#include "resume/restart_list.h"
#include "util/log.h"
#include "util/thread.h"

namespace vyr::app {

bool is_graphics_crash(std::string_view source_file, std::string_view gpu_layer) {
    return !gpu_layer.empty() && source_file.find(gpu_layer) != std::string_view::npos;
}

namespace {

// ---------------------------------------------------------------- prepared state

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kMaxModules = 128;
constexpr size_t kMaxFrames = 64;

struct Module {
    uintptr_t start = 0, end = 0, bias = 0;
    char name[64] = {};
};

struct Prepared {
    std::string crash_log;
    std::string restart_list;
    std::string restart_list_temp;
    std::string settings;
    std::string build_stamp;
    std::string gpu_layer;
    std::string program;
    std::string exe_name;  // the running program's file name, for frames in it
    // argv for the relaunch: the kept arguments, "--restarted", then three
    // slots for the wait, "--gl-first" and the terminating null.
    std::vector<std::string> arg_texts;
    std::vector<char*> argv;
    size_t wait_slot = 0;
    long utc_offset = 0;
    int symbolize_wait_ms = 0;
    Module modules[kMaxModules];
    size_t module_count = 0;
    struct sigaction previous[NSIG] = {};
    std::terminate_handler previous_terminate = nullptr;
};

Prepared* g = nullptr;  // set once by install, never freed
// volatile: a pointer that is only ever stored to would be optimised away,
// and the leak checker would then count the stack as lost.
AltSignalStack* volatile g_main_stack = nullptr;  // the main thread's, for the life of the process

std::atomic<bool> g_restart_decided{false};    // at most one restart decision per process
std::atomic<bool> g_terminate_reported{false};  // the SIGABRT of std::abort is no new crash
std::atomic_flag g_signal_busy = ATOMIC_FLAG_INIT;

const char kWait3[] = "--restart-wait=3";
const char kWait10[] = "--restart-wait=10";
const char kWait30[] = "--restart-wait=30";
const char kGlFirst[] = "--gl-first";

// ---------------------------------------------------------------- signal-safe text

struct Text {
    char* data;
    size_t cap;
    size_t len = 0;

    void add(std::string_view s) {
        for (char c : s) {
            if (len + 1 >= cap) return;
            data[len++] = c;
        }
    }
    void add_dec(int64_t v) {
        char digits[24];
        add(std::string_view(digits, resume::put_int(v, digits, sizeof digits)));
    }
    void add_hex(uintptr_t v) {
        add("0x");
        char digits[2 * sizeof v];
        size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v);
        while (n) add(std::string_view(&digits[--n], 1));
    }
    std::string_view view() const { return {data, len}; }
};

// Reads up to `cap` bytes of a file; the length read, 0 when unreadable.
size_t read_small_file(const char* path, char* buf, size_t cap) {
    // A FIFO or device in a file's place must not hang the crash hook.
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return 0;
    }
    size_t len = 0;
    while (len < cap) {
        ssize_t r = ::read(fd, buf + len, cap - len);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        len += static_cast<size_t>(r);
    }
    ::close(fd);
    return len;
}

// Writes a new file; 0 on success, else the errno. The name is this
// process's own: a stale file or a planted link there is removed, never
// written through.
int write_new_file(const char* path, std::string_view bytes) {
    ::unlink(path);
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    bool ok = true;
    int err = 0;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            err = w < 0 ? errno : ENOSPC;
            break;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) ::unlink(path);
    return ok ? 0 : err;
}

int64_t unix_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

// ---------------------------------------------------------------- restart

// Starts the program again; 0 on success, else the errno of the failure.
// _Fork runs no fork handlers (they could wait for a lock the crashed
// thread holds, malloc's among them). The child unblocks every signal (the
// crashing one is blocked in a handler and the mask survives execv) and
// closes every inherited descriptor (the remote port's socket, audio
// devices) but the one that reports a failed execv.
int relaunch(const char* wait_arg, bool gl_first) {
    char** argv = g->argv.data();
    size_t slot = g->wait_slot;
    argv[slot] = const_cast<char*>(wait_arg);
    argv[slot + 1] = gl_first ? const_cast<char*>(kGlFirst) : nullptr;
    argv[slot + 2] = nullptr;

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pid_t pid = ::_Fork();
    if (pid < 0) {
        int err = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return err;
    }
    if (pid == 0) {
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int report = fds[1];
        if (report != 3) {
            ::dup2(report, 3);  // dup2 clears close-on-exec on the copy
            report = 3;
        }
        ::fcntl(report, F_SETFD, FD_CLOEXEC);
        ::close_range(4, ~0U, 0);
        ::execv(g->program.c_str(), argv);
        int err = errno;
        ssize_t w = ::write(report, &err, sizeof err);
        (void)w;
        ::_exit(127);
    }
    ::close(fds[1]);
    int err = 0;
    ssize_t r;
    do {
        r = ::read(fds[0], &err, sizeof err);
    } while (r < 0 && errno == EINTR);
    ::close(fds[0]);
    return r == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// The restart decision and the relaunch, for a crash that ends the
// process. Leaves the note for the crash log in `note` (nothing when there
// is none); the caller appends it after the report.
void decide_restart(bool graphics, Text& note) {
    if (g_restart_decided.exchange(true)) return;

    static char settings[256 * 1024];
    size_t settings_len = read_small_file(g->settings.c_str(), settings, sizeof settings);
    if (!resume::restart_on_crash_in_settings(std::string_view(settings, settings_len))) return;

    static char list[4096];
    size_t list_len = read_small_file(g->restart_list.c_str(), list, sizeof list);
    int64_t now = unix_now();
    resume::RecentRestarts recent = resume::recent_restarts(std::string_view(list, list_len), now);

    if (recent.count >= resume::kRestartLimit) {
        note.add("Not restarting: VYR has restarted itself ");
        note.add_dec(recent.count);
        note.add(" times in the last ");
        note.add_dec(resume::kRecentMinutes);
        note.add(" minutes.");
        return;
    }

    // The list is the only thing that stops a crash at start-up from
    // restarting for ever: without a record of this restart, none.
    static char new_list[256];
    size_t new_len = resume::format_restart_list(recent, now, new_list, sizeof new_list);
    int err = new_len > 0 ? write_new_file(g->restart_list_temp.c_str(), std::string_view(new_list, new_len)) : EOVERFLOW;
    if (err == 0 && ::rename(g->restart_list_temp.c_str(), g->restart_list.c_str()) != 0) {
        err = errno;
        ::unlink(g->restart_list_temp.c_str());
    }
    if (err != 0) {
        note.add("Not restarting: couldn't record the restart in ");
        note.add(g->restart_list);
        note.add(": ");
        const char* text = ::strerrordesc_np(err);
        note.add(text ? text : "unknown error");
        resume::append_crash_note(g->crash_log.c_str(), note.view());
        return;
    }

    if (g->program.empty()) return;
    int wait = resume::restart_wait_seconds(recent.count);
    const char* wait_arg = wait == 3 ? kWait3 : wait == 10 ? kWait10 : kWait30;
    err = relaunch(wait_arg, graphics);
    if (err == 0) {
        note.add(graphics ? "Restarting VYR (graphics: OpenGL this time)." : "Restarting VYR.");
    } else {
        note.add("Couldn't restart VYR: ");
        const char* text = ::strerrordesc_np(err);
        note.add(text ? text : "unknown error");
    }
}

// The restart decision, the relaunch and its note, for a crash that ends
// the process.
void restart_after_crash(bool graphics) {
    static char note_buf[512];
    Text note{note_buf, sizeof note_buf};
    decide_restart(graphics, note);
    if (note.len > 0) resume::append_crash_note(g->crash_log.c_str(), note.view());
}

// ---------------------------------------------------------------- fatal signals

const char* signal_text(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (invalid memory access)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGFPE: return "SIGFPE (arithmetic error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGABRT: return "SIGABRT (aborted)";
    }
    return "fatal signal";
}

void add_frame(Text& t, size_t index, uintptr_t addr) {
    if (index < 10) t.add(" ");
    t.add_dec(static_cast<int64_t>(index));
    t.add("# ");
    t.add_hex(addr);
    for (size_t m = 0; m < g->module_count; ++m) {
        const Module& mod = g->modules[m];
        if (addr >= mod.start && addr < mod.end) {
            // Module and offset: what addr2line needs, whatever the load
            // address was.
            t.add(" (");
            t.add(mod.name);
            t.add("+");
            t.add_hex(addr - mod.bias);
            t.add(")");
            break;
        }
    }
    t.add("\n");
}

// Names and source lines for the frames of a fatal signal. Finding them
// reads debug information and allocates, which the handler must not do, so
// a forked copy of the process does it and hands the text back through a
// pipe. The copy may hang on a lock the crashed thread held (malloc's) or
// crash itself: after `wait_ms` it is killed and the report keeps the raw
// addresses. Returns the length written to `out`, 0 on failure.
size_t symbolize_in_child(void* const* frames, size_t count, char* out, size_t cap, int wait_ms) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    pid_t pid = ::_Fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return 0;
    }
    if (pid == 0) {
        // A crash in here must not be reported, let alone restart anything.
        for (int sig : kSignals) ::signal(sig, SIG_DFL);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::close(fds[0]);
        std::string text = boost::stacktrace::to_string(
            boost::stacktrace::stacktrace::from_dump(frames, count * sizeof(void*)));
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            ssize_t w = ::write(fds[1], p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            left -= static_cast<size_t>(w);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    size_t len = 0;
    bool complete = false;
    while (len < cap) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
        if (waited >= wait_ms) break;
        pollfd pfd{fds[0], POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(wait_ms - waited));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        ssize_t r = ::read(fds[0], out + len, cap - len);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (r == 0) {
            complete = true;
            break;
        }
        len += static_cast<size_t>(r);
    }
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    while (len > 0 && out[len - 1] == '\n') --len;
    return len;
}

void hand_on(int sig, siginfo_t* info) {
    struct sigaction prev = g->previous[sig];
    if (prev.sa_handler == SIG_IGN) prev.sa_handler = SIG_DFL;
    ::sigaction(sig, &prev, nullptr);
    // A fault re-runs its instruction when the handler returns and meets
    // the previous action; a sent signal (abort, kill) must be raised again.
    if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) ::raise(sig);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    int saved_errno = errno;
    if (g_terminate_reported.load()) {
        hand_on(sig, info);
        return;
    }
    // One report at a time; a second crashing thread waits here until the
    // first one ends the process.
    while (g_signal_busy.test_and_set()) {
        timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }

    static char report_buf[32 * 1024];
    Text t{report_buf, sizeof report_buf};
    char when[20];
    resume::format_time_with_offset(unix_now(), g->utc_offset, when);
    const char* name = current_thread_name();
    t.add(resume::kReportStart);
    t.add(when);
    t.add("  VYR ");
    t.add(g->build_stamp);
    t.add("\nthread: ");
    t.add(name[0] ? name : "?");
    t.add("\nsignal ");
    t.add(signal_text(sig));
    if (info && sig != SIGABRT) {
        t.add(" at ");
        t.add_hex(reinterpret_cast<uintptr_t>(info->si_addr));
    }
    t.add("\n\nbacktrace:\n");
    static void* frames[kMaxFrames];
    size_t count = boost::stacktrace::safe_dump_to(0, frames, sizeof frames);
    if (count > kMaxFrames) count = kMaxFrames;

    // A signal ends the process whichever thread caught it, so the restart
    // decision runs for every thread, not only "main". It runs before the
    // frames are named: the new process then sits out its restart wait
    // while this one still writes, instead of after it. The log reads the
    // same: the report first, then the note.
    static char note_buf[512];
    Text note{note_buf, sizeof note_buf};
    decide_restart(false, note);

    static char names[24 * 1024];
    size_t names_len =
        g->symbolize_wait_ms > 0 ? symbolize_in_child(frames, count, names, sizeof names, g->symbolize_wait_ms) : 0;
    if (names_len > 0) {
        t.add(std::string_view(names, names_len));
        t.add("\n");
    } else {
        for (size_t i = 0; i < count && frames[i]; ++i) add_frame(t, i, reinterpret_cast<uintptr_t>(frames[i]));
    }
    t.add("\n");
    resume::append_crash_text(g->crash_log.c_str(), t.view());
    if (note.len > 0) resume::append_crash_note(g->crash_log.c_str(), note.view());

    g_signal_busy.clear();
    errno = saved_errno;
    hand_on(sig, info);
}

// ---------------------------------------------------------------- terminate

std::string backtrace_text(const boost::stacktrace::stacktrace& st) {
    std::string out = boost::stacktrace::to_string(st);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The first frame with a source file outside this file and the system's
// headers: where the exception was thrown (GCC calls terminate before
// unwinding an exception nobody catches, so the thrower is still on the
// stack).
std::string throw_site(const boost::stacktrace::stacktrace& st) {
    for (const auto& frame : st) {
        std::string file = frame.source_file();
        if (file.empty() || file.find("crash_hook.cpp") != std::string::npos || file.rfind("/usr/", 0) == 0)
            continue;
        return file;
    }
    return {};
}

[[noreturn]] void on_terminate() {
    std::string description = std::current_exception() ? describe_exception(std::current_exception())
                                                       : std::string("std::terminate called");
    boost::stacktrace::stacktrace st;
    std::string site = throw_site(st);
    if (!site.empty()) description += fmt::format(" (in {})", site);
    const char* name = current_thread_name();
    std::string report = resume::format_crash_report(format_local_time(std::time(nullptr), "%Y-%m-%d %H:%M:%S"),
                                                     g->build_stamp, name, description, backtrace_text(st));
    resume::append_crash_text(g->crash_log.c_str(), report);
    restart_after_crash(is_graphics_crash(site, g->gpu_layer));

    g_terminate_reported.store(true);
    if (g->previous_terminate) g->previous_terminate();
    std::abort();
}

// ---------------------------------------------------------------- guarded threads

std::mutex g_thread_crash_mutex;

void on_thread_crash(const ThreadCrash& crash) {
    // The stack has unwound to the thread's entry by now; the trace shows
    // which thread body it was.
    boost::stacktrace::stacktrace st;
    std::string report = resume::format_crash_report(format_local_time(std::time(nullptr), "%Y-%m-%d %H:%M:%S"),
                                                     g->build_stamp, crash.thread_name, crash.description,
                                                     backtrace_text(st));
    {
        // Only the guarded-thread path trims while running: it is the one
        // that can repeat without the process ending.
        std::lock_guard lock(g_thread_crash_mutex);
        resume::append_crash_text(g->crash_log.c_str(), report);
        resume::trim_crash_log(g->crash_log);
    }
    log_line(fmt::format("thread {} ended: {}", crash.thread_name, crash.description));
}

// ---------------------------------------------------------------- install

int note_module(dl_phdr_info* info, size_t, void* data) {
    Prepared* p = static_cast<Prepared*>(data);
    if (p->module_count >= kMaxModules) return 1;
    Module& m = p->modules[p->module_count];
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        lo = std::min(lo, start);
        hi = std::max(hi, static_cast<uintptr_t>(start + ph.p_memsz));
    }
    if (lo >= hi) return 0;
    m.start = lo;
    m.end = hi;
    m.bias = info->dlpi_addr;
    // Both sides as views: a mixed conditional would make a temporary
    // std::string that dies before the view is read.
    std::string_view name = info->dlpi_name && info->dlpi_name[0] ? std::string_view(info->dlpi_name)
                                                                   : std::string_view(p->exe_name);
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    size_t n = std::min(name.size(), sizeof m.name - 1);
    name.copy(m.name, n);
    m.name[n] = '\0';
    ++p->module_count;
    return 0;
}

}  // namespace

CrashHookConfig crash_hook_config(int argc, char** argv) {
    CrashHookConfig config;
    config.data_folder = paths::data_folder();
    if (argv) config.args.assign(argv, argv + argc);
    return config;
}

void install_crash_hook(CrashHookConfig config) {
    static std::once_flag once;
    std::call_once(once, [&] {
        auto* p = new Prepared;
        p->crash_log = (config.data_folder / resume::kCrashLogName).string();
        p->restart_list = (config.data_folder / resume::kRestartListName).string();
        p->restart_list_temp = p->restart_list + "." + std::to_string(::getpid()) + ".saving";
        p->settings = (config.data_folder / "vyr_settings.txt").string();
        p->build_stamp = std::move(config.build_stamp);
        p->gpu_layer = std::move(config.gpu_layer);
        p->symbolize_wait_ms = config.symbolize_wait_ms;

        // A program path that cannot be found means no restart.
        char exe[4096];
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0 && ::access(config.relaunch_program.c_str(), X_OK) == 0) p->program = config.relaunch_program;

        if (n > 0) p->exe_name = std::filesystem::path(std::string(exe, n)).filename().string();
        if (p->exe_name.empty()) p->exe_name = "vyr";

        std::vector<std::string> rest;
        if (config.args.size() > 1) rest.assign(config.args.begin() + 1, config.args.end());
        p->arg_texts.push_back(config.args.empty() ? std::string(n > 0 ? std::string(exe, n) : "vyr")
                                                   : config.args[0]);
        for (std::string& a : resume::relaunch_args(rest)) p->arg_texts.push_back(std::move(a));
        p->arg_texts.push_back("--restarted");
        for (std::string& a : p->arg_texts) p->argv.push_back(a.data());
        p->wait_slot = p->argv.size();
        p->argv.resize(p->argv.size() + 3, nullptr);

        std::time_t now = std::time(nullptr);
        std::tm local{};
        if (::localtime_r(&now, &local)) p->utc_offset = local.tm_gmtoff;
        ::dl_iterate_phdr(note_module, p);
        g = p;

        set_current_thread_name("main");
        // A relaunched program starts while the crashed one may still be
        // appending its report: trimming now could drop that report.
        if (std::find(config.args.begin(), config.args.end(), "--restarted") == config.args.end())
            resume::trim_crash_log(p->crash_log);

        // Load the unwinder now: its first use may open a library, which a
        // signal handler must not do.
        void* warm[4];
        boost::stacktrace::safe_dump_to(0, warm, sizeof warm);

        g_main_stack = new AltSignalStack;
        for (int sig : kSignals) {
            struct sigaction sa{};
            sa.sa_sigaction = on_fatal_signal;
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
            ::sigemptyset(&sa.sa_mask);
            ::sigaction(sig, &sa, &p->previous[sig]);
        }
        p->previous_terminate = std::set_terminate(on_terminate);
        set_thread_crash_sink(on_thread_crash);
    });
}

}  // namespace vyr::app
