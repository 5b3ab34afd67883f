// Starting threads so that a crash on one of them costs only that thread.
//
// Every thread the program starts runs its body through run_guarded (use
// spawn_thread / spawn_detached, which do it for you): an exception that
// escapes the body is reported to the crash sink (the crash hook installs
// one that writes the crash log) and ends only that thread; the program and
// the station stay on air. Without a sink the report goes to standard error.
//
// Each thread also gets a name for crash reports (the first thread is named
// "main" by the crash hook) and a small alternate signal stack, so that a
// fatal signal raised by a stack overflow on it can still be reported.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace vyr {

// Names the calling thread for crash reports (up to 31 bytes kept) and for
// debuggers (the system keeps 15).
void set_current_thread_name(std::string_view name);

// The calling thread's name, "" for a thread that was never named. Safe in
// a signal handler: it reads a fixed per-thread buffer.
const char* current_thread_name();

// What a guarded thread reports when its body throws.
struct ThreadCrash {
    std::string thread_name;  // "?" for an unnamed thread
    std::string description;  // the exception's type and message
};

// Receives thread crashes, on the crashing thread. Must not throw.
using ThreadCrashSink = void (*)(const ThreadCrash&);

// Installs the sink (null = standard error). Any thread; takes effect for
// crashes reported after the call.
void set_thread_crash_sink(ThreadCrashSink sink);

// "uncaught exception std::runtime_error: message" for any exception
// object; the dynamic type is demangled where possible.
std::string describe_exception(const std::exception_ptr& error);

// Why a job that threw failed, as a user reads it: the exception's own
// text, "not enough memory" for an allocation failure.
std::string exception_reason(const std::exception_ptr& error);

// Reports `error` to the crash sink as a crash of the calling thread, for a
// worker that catches an exception of one job, reports it and goes on (or
// tells its requester) instead of ending. Never throws.
void report_thread_exception(const std::exception_ptr& error);

// Names the calling thread, runs `body`, and reports an escaping exception
// instead of letting it end the process. Returns false when `body` threw.
bool run_guarded(std::string_view name, const std::function<void()>& body);

// A new thread running `body` through run_guarded, with its own alternate
// signal stack. The caller joins or detaches it.
std::thread spawn_thread(std::string name, std::function<void()> body);

// The same, detached at once (most of the program's background threads).
void spawn_detached(std::string name, std::function<void()> body);

// How much lower than its own default a background thread runs (nice
// steps, added to the process's value, 19 at most).
inline constexpr int kBackgroundNiceSteps = 10;

// Puts the calling thread below the interface and audio threads: its nice
// value rises by kBackgroundNiceSteps, so bulk work (a long playlist's
// scan) takes the processor only when the frames and the sound have had
// theirs, yet still moves on a busy machine. False when the system refused.
bool run_in_background();

// The real-time priority the sound's threads ask for (SCHED_FIFO): above
// every ordinary thread, below the system's own.
inline constexpr int kSoundThreadPriority = 20;

// While it lives, the calling thread runs in real time (SCHED_FIFO at
// kSoundThreadPriority) where the system lets this process, and every
// thread it starts meanwhile inherits that. A sound stream opened and
// started inside it gets its callback thread and the sound library's own
// threads (which we do not start ourselves) in real time, so that on a busy
// machine the interface, the renderer and other programs wait for the
// sound and not the other way round. Where the system refuses, nothing
// changes. The thread's own scheduling comes back at the end.
class SoundThreadsScope {
public:
    SoundThreadsScope();
    ~SoundThreadsScope();
    SoundThreadsScope(const SoundThreadsScope&) = delete;
    SoundThreadsScope& operator=(const SoundThreadsScope&) = delete;
    // Whether the system let the thread run in real time.
    bool real_time() const { return raised_; }

private:
    bool raised_ = false;
    int policy_ = 0;
    int priority_ = 0;
};

// Gives the calling thread an alternate signal stack for as long as the
// returned guard lives (threads made by spawn_thread have one already).
class AltSignalStack {
public:
    AltSignalStack();
    ~AltSignalStack();
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;

private:
    void* memory_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace vyr
