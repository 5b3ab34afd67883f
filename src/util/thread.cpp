/*
 * Runs thread bodies behind a catch-all, so that an escaping exception becomes a report. A spawned
 * thread first sets up its alternate signal stack; run_guarded then stores its name in a
 * thread-local buffer, calls the body and hands what escapes to report_thread_exception, which
 * passes a description to the sink held in one process-wide atomic, or to the log. The two scope
 * classes change the calling thread's own state and undo it in their destructors, so each must be
 * destroyed on the thread that built it.
 */
#include "util/thread.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include <fmt/format.h>

#include "util/log.h"

namespace vyr {

namespace {

constexpr std::size_t kNameCapacity = 32;
thread_local char t_name[kNameCapacity] = {};

std::atomic<ThreadCrashSink> g_sink{nullptr};

std::string demangled(const char* mangled) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, hence the free deleter; when it fails, the
    // mangled name is returned instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

// Large enough for the crash report's formatting and a raw backtrace.
constexpr std::size_t kAltStackBytes = 64 * 1024;

}  // namespace

void set_current_thread_name(std::string_view name) {
    std::size_t n = std::min(name.size(), kNameCapacity - 1);
    std::memcpy(t_name, name.data(), n);
    t_name[n] = '\0';
    // pthread_setname_np refuses a name over 16 bytes, terminator included, rather than cutting
    // it. A 40-byte name keeps 31 bytes in t_name and 15 here.
    char os_name[16];
    std::size_t m = std::min(n, sizeof os_name - 1);
    std::memcpy(os_name, name.data(), m);
    os_name[m] = '\0';
    pthread_setname_np(pthread_self(), os_name);
}

const char* current_thread_name() { return t_name; }

void set_thread_crash_sink(ThreadCrashSink sink) { g_sink.store(sink); }

std::string describe_exception(const std::exception_ptr& error) {
    if (!error) return "uncaught exception (none)";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fmt::format("uncaught exception {}: {}", demangled(typeid(e).name()), e.what());
    } catch (...) {
        // A thrown int, say, has no what(), but inside the handler the runtime still knows its
        // type.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return fmt::format("uncaught exception {}", type ? demangled(type->name()) : std::string("of unknown type"));
    }
}

void report_thread_exception(const std::exception_ptr& error) {
    ThreadCrash crash{t_name[0] ? std::string(t_name) : std::string("?"), describe_exception(error)};
    // The report itself must never take the process down.
    try {
        // Loaded once, so the pointer tested is the one called even if another thread swaps the
        // sink meanwhile.
        if (ThreadCrashSink sink = g_sink.load()) {
            sink(crash);
        } else {
            log_line(fmt::format("thread {} ended: {}", crash.thread_name, crash.description));
        }
    } catch (...) {
    }
}

bool run_guarded(std::string_view name, const std::function<void()>& body) {
    set_current_thread_name(name);
    try {
        body();
        return true;
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must finish unwinding
    } catch (...) {
        report_thread_exception(std::current_exception());
        return false;
    }
}

std::thread spawn_thread(std::string name, std::function<void()> body) {
    return std::thread([name = std::move(name), body = std::move(body)] {
        // Built before the guarded call, so it outlives the body and its destructor runs on this
        // same thread.
        AltSignalStack alt_stack;
        run_guarded(name, body);
    });
}

void spawn_detached(std::string name, std::function<void()> body) {
    spawn_thread(std::move(name), std::move(body)).detach();
}

bool run_in_background() {
    // Linux keeps a nice value per thread; PRIO_PROCESS with the thread's
    // id sets this thread's alone.
    const id_t self = static_cast<id_t>(::gettid());
    // -1 is also a valid nice value, so only errno, cleared first, tells a failure from a result.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, self);
    if (now == -1 && errno != 0) return false;
    // The step is relative: nice 0 becomes 10, and a second call would give 20, held at 19.
    return ::setpriority(PRIO_PROCESS, self, std::min(now + kBackgroundNiceSteps, 19)) == 0;
}

SoundThreadsScope::SoundThreadsScope() {
    sched_param old{};
    if (pthread_getschedparam(pthread_self(), &policy_, &old) != 0) return;
    priority_ = old.sched_priority;
    sched_param rt{};
    rt.sched_priority = kSoundThreadPriority;
    raised_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
}

SoundThreadsScope::~SoundThreadsScope() {
    // False also when the old policy could not be read, so only saved values are ever restored.
    if (!raised_) return;
    sched_param old{};
    old.sched_priority = priority_;
    pthread_setschedparam(pthread_self(), policy_, &old);
}

AltSignalStack::AltSignalStack() {
    void* mem = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackBytes;
    // On refusal memory_ stays null, which makes the destructor do nothing.
    if (::sigaltstack(&ss, nullptr) != 0) {
        ::munmap(mem, kAltStackBytes);
        return;
    }
    memory_ = mem;
    size_ = kAltStackBytes;
}

AltSignalStack::~AltSignalStack() {
    if (!memory_) return;
    stack_t off{};
    // Disabled before the unmapping, or a later signal could run its handler on unmapped pages.
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(memory_, size_);
}

std::string exception_reason(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        // Caught ahead of its base std::exception, whose handler would return the library's own
        // text.
        return "not enough memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace vyr
