// The whole crash-and-resume cycle on the real program, end to end.
//
// A copy of `vyr` in a temporary folder (so that folder is its data folder)
// plays a playlist of three generated tones in Auto on a null sink of the
// test environment's private PulseAudio (its default output is sent there
// with PULSE_SINK), whose monitor this test records.
// Once the second item is on air the process gets a fatal signal. Then:
// the crash log holds the report and the restart note, a new process runs
// with "--restarted" and "--restart-wait=3", and within the wait plus 1 s
// the recording carries the second item again, at the position it would
// have reached had nothing happened. Then that process crashes too: a
// second restart within ten minutes, with "--restart-wait=10", carries on
// with the same item at its position as well (only the last restart
// allowed starts clean). Closing its window ends it cleanly.
//
// The tones encode where they are: each item is a rising sweep in a band
// of its own (frequency = base + 20 Hz per second), so a 100 ms slice of
// the recording tells both which item sounds and how far into it.
//
// The program, its sink and the recorder are the shared end-to-end
// helpers' (support/program_run); the relaunch is this test's own.
//
// Sections: processes / analysis / the program's files / test.
#include "vyr_test_dirs.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/audio_fixtures.h"
#include "support/eventually.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "timed/timed_event.h"
#include "timed/timed_file.h"
#include "support/x_client.h"

extern char** environ;

namespace vyr::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kRate = 48000;

// --- processes ------------------------------------------------------------------

double unix_seconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::vector<std::string> cmdline_of(pid_t pid) {
    std::vector<std::string> out;
    const std::string raw = slurp("/proc/" + std::to_string(pid) + "/cmdline");
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i] == '\0') {
            out.push_back(raw.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// When a live process started, as Unix time: its start on the boot clock
// (/proc/PID/stat, field 22, in clock ticks) set against that clock now.
std::optional<double> started_at(pid_t pid) {
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && (fields >> field); ++i) {
        if (i < 22) continue;
        timespec boot{};
        ::clock_gettime(CLOCK_BOOTTIME, &boot);
        const double since_boot = double(std::stoull(field)) / double(::sysconf(_SC_CLK_TCK));
        const double age = double(boot.tv_sec) + double(boot.tv_nsec) / 1e9 - since_boot;
        return unix_seconds() - age;
    }
    return std::nullopt;
}

// Processes alive now whose program file is `exe`.
std::vector<pid_t> processes_of(const fs::path& exe) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::error_code e2;
        const fs::path target = fs::read_symlink(entry.path() / "exe", e2);
        if (!e2 && target == exe) out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

// The relaunch, which no helper started: this process is its subreaper, so
// once its parent has crashed it becomes a child here and is ended and
// reaped by its id whatever way the test leaves.
struct Cleanup {
    fs::path exe;
    std::vector<pid_t> pids;

    // A process that has been waited for: its id may belong to another
    // process by now.
    void reaped(pid_t pid) { pids.erase(std::remove(pids.begin(), pids.end(), pid), pids.end()); }

    ~Cleanup() {
        std::vector<pid_t> all = pids;
        if (!exe.empty())
            for (pid_t p : processes_of(exe))
                if (std::find(all.begin(), all.end(), p) == all.end()) all.push_back(p);
        for (pid_t p : all) {
            if (::kill(p, 0) != 0) continue;
            ::kill(p, SIGKILL);
            wait_exit(p, 5s);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
};

// --- analysis ---------------------------------------------------------------------------

// The three items: a sweep from `base` rising by `slope` Hz per second.
// The item on air at the crash is a long MP3 whose sweep is followed by
// silence: it takes most of a second to decode, as a real programme item
// does, so a relaunch that decoded it only after its wait would be late.
struct Sweep {
    double base;
    double slope;
    double seconds;
    double file_seconds = 0;  // longer than the sweep: silence after it, as an MP3
    double low() const { return base - 10; }
    double high() const { return base + slope * seconds + 10; }
};
constexpr Sweep kItems[] = {{400, 20, 4}, {1000, 20, 60, 480}, {2500, 0, 10}};
constexpr size_t kOnAirRow = 1;  // the item that is on air at the crash

// One 100 ms slice of the recording, every 50 ms.
struct Slice {
    double t = 0;  // its middle, seconds of recording
    double rms = 0;
    double hz = 0;                   // from its upward zero crossings
    std::optional<size_t> item;      // which sweep sounds, if any
    double pos = 0;                  // seconds into that item
    bool silent() const { return rms < 0.05; }
};

std::vector<Slice> slices(const std::vector<float>& x, size_t from = 0) {
    constexpr size_t kLen = kRate / 10, kHop = kRate / 20;
    std::vector<Slice> out;
    for (size_t s = from; s + kLen <= x.size(); s += kHop) {
        Slice c;
        c.t = (double(s) + kLen / 2.0) / kRate;
        double sum = 0;
        double first = -1, last = -1;
        int ups = 0;
        for (size_t i = s; i < s + kLen; ++i) {
            sum += double(x[i]) * x[i];
            if (i > s && x[i - 1] < 0 && x[i] >= 0) {
                const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
                if (first < 0) first = at;
                last = at;
                ++ups;
            }
        }
        c.rms = std::sqrt(sum / kLen);
        if (ups >= 2 && last > first) c.hz = double(ups - 1) * kRate / (last - first);
        if (!c.silent())
            for (size_t k = 0; k < std::size(kItems); ++k)
                if (c.hz >= kItems[k].low() && c.hz <= kItems[k].high()) {
                    c.item = k;
                    c.pos = kItems[k].slope > 0 ? (c.hz - kItems[k].base) / kItems[k].slope : 0.0;
                }
        out.push_back(c);
    }
    return out;
}

// The longest run of consecutive slices of `item`, in seconds.
double longest_run(const std::vector<Slice>& ss, size_t item) {
    double best = 0;
    std::optional<double> run_start;
    for (const auto& c : ss) {
        if (c.item == item) {
            if (!run_start) run_start = c.t;
            best = std::max(best, c.t - *run_start);
        } else {
            run_start.reset();
        }
    }
    return best;
}

// What the recording holds, as runs of silence, items or other sound.
std::string heard(const std::vector<Slice>& ss) {
    std::string out;
    size_t i = 0;
    while (i < ss.size()) {
        size_t j = i;
        auto kind = [&](const Slice& c) { return c.silent() ? -1 : c.item ? int(*c.item) : -2; };
        while (j + 1 < ss.size() && kind(ss[j + 1]) == kind(ss[i])) ++j;
        const int k = kind(ss[i]);
        out += fmt::format("\n  {:.2f}-{:.2f} s: {}", ss[i].t, ss[j].t,
                           k == -1 ? std::string("silence")
                           : k == -2 ? fmt::format("other sound ({:.0f} Hz, rms {:.2f})", ss[i].hz, ss[i].rms)
                                     : fmt::format("item {} ({:.0f}-{:.0f} Hz)", k + 1, ss[i].hz, ss[j].hz));
        i = j + 1;
    }
    return out;
}

double median(std::vector<double> v) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The item's return after a crash: the first half second of `item` after a
// silence of at least 0.2 s, both after `relaunch_t` (seconds of
// recording, when the relaunch began). The search runs over slices from the
// crash on, not from where the test saw the crashed process end: on a
// loaded machine the crashed process can fall silent, and the relaunch
// sound again, before its end is noticed.
std::optional<double> back_after(const std::vector<Slice>& ss, size_t item, double relaunch_t) {
    size_t silent_run = 0;
    bool gap = false;
    for (size_t i = 0; i + 10 < ss.size(); ++i) {
        silent_run = ss[i].silent() ? silent_run + 1 : 0;
        gap = gap || (silent_run >= 4 && ss[i].t > relaunch_t);  // 0.2 s: not a stray empty slice
        if (!gap) continue;
        bool run = true;  // half a second of the item, not a stray slice
        for (size_t j = i; j < i + 10; ++j) run = run && ss[j].item == item;
        if (run) return ss[i].t;
    }
    return std::nullopt;
}

// How far the item's position in the 1.6 s after `back_at` lies from where
// it would stand had it played on from `onset` (median, seconds); none with
// too few slices of it.
std::optional<double> position_error(const std::vector<Slice>& ss, size_t item, double onset, double back_at) {
    std::vector<double> errors;
    for (const auto& c : ss)
        if (c.item == item && c.t > back_at + 0.2 && c.t < back_at + 1.8) errors.push_back(c.pos - (c.t - onset));
    if (errors.size() < 10) return std::nullopt;
    return median(errors);
}

// --- the program's files -------------------------------------------------------------------

std::optional<nlohmann::json> read_json(const fs::path& path) {
    const std::string text = slurp(path);
    if (text.empty()) return std::nullopt;
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// The on-air row and position of a resume document, when it has them.
std::optional<std::pair<uint64_t, double>> on_air_of(const nlohmann::json& doc) {
    auto it = doc.find("on_air");
    if (it == doc.end() || !it->is_object()) return std::nullopt;
    auto item = it->find("item");
    auto pos = it->find("pos");
    if (item == it->end() || !item->is_number_unsigned() || pos == it->end() || !pos->is_number())
        return std::nullopt;
    return std::make_pair(item->get<uint64_t>(), pos->get<double>());
}

// One event, AUTO_ON at `seconds_of_day` every day, in a full list of slots.
void write_timed_events(const fs::path& path, uint32_t seconds_of_day) {
    timed::TimedEvent ev = timed::default_timed_event();
    ev.serial = "Start the test playlist";
    ev.command = "AUTO_ON";
    ev.start = seconds_of_day;
    ev.end = seconds_of_day;
    ev.every = 0;
    ev.days.fill(true);
    std::vector<timed::TimedEvent> events{ev};
    timed::pad_timed_events(events);
    std::ofstream(path, std::ios::binary) << timed::format_timed_events_cfg(events);
}

// The relaunch's start steps as "step +seconds" after the fatal signal at
// `crash_unix`, in the order they came, between the process's start and the
// sound: what the outage was spent on.
std::string start_split(const std::string& steps, double crash_unix, double process_after, double sound_after) {
    std::string out = fmt::format("process {:.2f}", process_after);
    std::istringstream lines(steps);
    std::string step;
    double at = 0;
    while (lines >> step >> at)
        if (at > crash_unix) out += fmt::format(", {} {:.2f}", step, at - crash_unix);
    return out + fmt::format(", sound {:.2f}", sound_after);
}

// --- test -------------------------------------------------------------------------------------

TEST(CrashResume, BackOnAirWithTheSameItemAtItsPositionAfterEachOfTwoFatalSignals) {
    if (!end_to_end_ready()) GTEST_SKIP() << kEndToEndSkip;
    const fs::path built = fs::path(VYR_BINARY_DIR) / "vyr";
    ASSERT_TRUE(fs::exists(built)) << built;

    // A fatal signal may leave a core file; the program's crashes here are on
    // purpose.
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);

    TempDir dir;
    Cleanup cleanup;
    // An orphaned relaunch becomes this process's child, so it can be
    // waited for and ended by its id.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    // A null sink of this test's own, so that other tests playing into the
    // shared sink meanwhile cannot mix into the recording.
    PrivateSink sink("vyr_e2e", dir / "tools_stderr.txt");
    MonitorRecorder rec;
    ASSERT_TRUE(rec.start(sink.name() + ".monitor", dir / "parec_stderr.txt"));
    ASSERT_TRUE(wait_until([&] { return rec.frames() > size_t(kRate) / 5; }, kPatience))
        << "parec records nothing: " << slurp(dir / "parec_stderr.txt");

    std::vector<std::string> files;
    for (size_t k = 0; k < std::size(kItems); ++k) {
        const Sweep& s = kItems[k];
        const bool mp3 = s.file_seconds > s.seconds;
        const fs::path wav = dir / fmt::format("item{}.{}", k + 1, mp3 ? "mp3" : "wav");
        const std::string expr = fmt::format("if(lt(t\\,{})\\,0.5*sin(2*PI*({}*t+{}*t*t))\\,0)", s.seconds, s.base,
                                             s.slope / 2);
        ASSERT_EQ(run_program({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                               "-i", fmt::format("aevalsrc={}:s=48000:d={}", expr, mp3 ? s.file_seconds : s.seconds),
                               "-ac", "2", "-c:a", mp3 ? "libmp3lame" : "pcm_s16le", wav.string()}),
                  0)
            << "ffmpeg failed for " << wav;
        files.push_back(wav.string());
    }
    {
        std::string m3u = "#EXTM3U\n";
        for (const auto& f : files) m3u += f + "\n";
        dir.write("e2e.m3u", m3u);
    }
    dir.write("vyr_settings.txt",
              "restart_on_crash=true\n"
              "remote_port=0\n"
              "time_start=false\n"
              "graphics=gl\n"
              "timed_events=true\n");
    const fs::path err_file = dir / "vyr_stderr.txt";
    // Each run notes when it reached each step of its start, so the outage
    // is printed with where it went.
    const fs::path steps_file = dir / "start_steps.txt";
    const fs::path resume_file = dir / "vyr_resume.json";
    auto diagnostics = [&] {
        return "\n--- program's standard error:\n" + slurp(err_file) + "\n--- crash log:\n" +
               slurp(dir / "vyr_crash.log") + "\n--- recording:" + heard(slices(rec.samples()));
    };

    // Start; the playlist goes to Auto by a timed event a few seconds after
    // the first frame (seen as the first resume save). On a machine so slow
    // that the first frame comes after the event, start again with a lead
    // of twice the start it just took: a loaded machine (or a sanitizer
    // build) takes far longer than any fixed guess. The program's copy in
    // the test's folder: that folder is its data folder.
    std::optional<ProgramRun> run;
    pid_t first = -1;
    double fires_at = 0;
    double took = 0;  // seconds from the last start to its first frame
    for (int attempt = 0; attempt < 2 && first < 0; ++attempt) {
        const double lead = attempt == 0 ? 7.0 : std::max(20.0, 2 * took + 5);
        const double launched = unix_seconds();
        fires_at = std::ceil(launched + lead);
        write_timed_events(dir / "Timed_Events.Cfg", uint32_t(int64_t(fires_at) % 86400));
        fs::remove(resume_file);
        if (!run) {
            run.emplace(ProgramRun::Options{
                dir.path(), sink.name(), {(dir / "e2e.m3u").string()},
                {without_leak_check(), {"VYR_START_STEPS", steps_file.string()}}});
            cleanup.exe = run->exe();
        } else {
            run->restart();
        }
        ASSERT_TRUE(run->started());
        bool gone = false;
        const bool framed =
            wait_until([&] { return fs::exists(resume_file) || (gone = run->wait_exit(0ms).has_value()); }, 60s);
        ASSERT_TRUE(framed && !gone && fs::exists(resume_file)) << "no first frame" << diagnostics();
        took = unix_seconds() - launched;
        if (unix_seconds() < fires_at - 0.5) {
            first = run->pid();
        } else {
            run->end();
        }
    }
    ASSERT_GT(first, 0) << "the first frame always came too late for the timed start (the last start took "
                        << took << " s)";

    // The first item plays, then the second follows at the segue. The wait
    // after the event has the suite's ceiling: on a loaded machine the
    // sound (and the recorder) lag the event by more than a few seconds.
    ASSERT_TRUE(wait_until([&] { return longest_run(slices(rec.samples()), 0) > 1.0; },
                           std::chrono::milliseconds(int64_t((fires_at - unix_seconds()) * 1000)) + kPatience))
        << "the first item never sounded" << diagnostics();
    ASSERT_TRUE(wait_until([&] { return longest_run(slices(rec.samples()), kOnAirRow) > 1.5; }, kPatience))
        << "the second item never followed the first" << diagnostics();
    // A resume save with the second item on air, so the crash has something
    // to resume from.
    ASSERT_TRUE(wait_until(
        [&] {
            auto doc = read_json(resume_file);
            auto on_air = doc ? on_air_of(*doc) : std::nullopt;
            return on_air && on_air->first == kOnAirRow && on_air->second > 1.0;
        },
        kPatience))
        << "no resume save shows the second item on air: " << slurp(resume_file);

    // The crash.
    const size_t crash_frame = rec.frames();
    const double crash_unix = unix_seconds();
    ASSERT_EQ(::kill(first, SIGSEGV), 0);
    // The document as the crash found it: the relaunch may save its own
    // before this test gets to read the file again.
    const auto doc_at_crash = read_json(resume_file);
    const auto ended = run->wait_exit(kPatience);
    ASSERT_TRUE(ended) << "the crashed process did not end" << diagnostics();
    // Its audio threads play on while the crash hook writes its report;
    // whatever the recording holds from here on comes from the relaunch
    // (after the little the sound server still had buffered).
    const size_t dead_frame = rec.frames();
    EXPECT_TRUE(WIFSIGNALED(*ended) && WTERMSIG(*ended) == SIGSEGV) << "status " << *ended;
    // The last document the crashed process saved: its snapshots were all
    // taken before the crash, so one saved later is the relaunch's.
    auto last_doc = read_json(resume_file);
    if (!last_doc || last_doc->value("saved", 0.0) > crash_unix) last_doc = doc_at_crash;
    ASSERT_TRUE(last_doc) << slurp(resume_file);
    const auto last_on_air = on_air_of(*last_doc);
    ASSERT_TRUE(last_on_air && last_on_air->first == kOnAirRow) << last_doc->dump();
    const double saved = last_doc->value("saved", 0.0);

    const std::string log = slurp(dir / "vyr_crash.log");
    EXPECT_EQ(log.rfind("==== ", 0), 0u) << log;
    EXPECT_NE(log.find("signal SIGSEGV"), std::string::npos) << log;
    EXPECT_NE(log.find("\nbacktrace:\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Restarting VYR.\n\n"), std::string::npos) << log;

    // The relaunch: the same program file, the same arguments plus the
    // restart options.
    pid_t second = -1;
    ASSERT_TRUE(wait_until(
        [&] {
            for (pid_t p : processes_of(run->exe())) {
                const auto cl = cmdline_of(p);
                if (p != first && std::find(cl.begin(), cl.end(), "--restarted") != cl.end()) second = p;
            }
            return second > 0;
        },
        kPatience))
        << "no relaunched process" << diagnostics();
    cleanup.pids.push_back(second);
    const auto relaunched_unix = started_at(second);
    ASSERT_TRUE(relaunched_unix) << "no start time of the relaunch";
    {
        auto cl = cmdline_of(second);
        ASSERT_FALSE(cl.empty());
        cl.erase(cl.begin());
        EXPECT_EQ(cl, (std::vector<std::string>{(dir / "e2e.m3u").string(), "--restarted", "--restart-wait=3"}));
    }
    const std::string restarts = slurp(dir / "vyr_restart.txt");
    EXPECT_EQ(restarts.find('\n'), std::string::npos) << restarts;  // one restart listed
    EXPECT_NEAR(std::atof(restarts.c_str()), unix_seconds(), 60.0) << restarts;

    // Back on air: the second item sounds again after the silence of the
    // crash. The outage is printed below as a figure, with where it went
    // (about the wait plus 0.4 s on a quiet machine, the item decoded during
    // the wait), not held to a bound: how soon a relaunched program draws
    // and plays is the machine's speed, and a loaded one stretches it by
    // seconds. What the program decides is checked: the relaunch sat out its
    // wait, nothing else played, and the item came back at its position.
    constexpr double kRestartWait = 3.0;
    constexpr double kBuffered = 0.5;  // what the sound server may still play of the dead process
    const size_t quiet_from = dead_frame + size_t(kBuffered * kRate);
    const double relaunch_t = *relaunched_unix - rec.unix_at_zero();
    // The return is the first run of the item after a silence, both after
    // the relaunch began. The search starts at the crash, not where this
    // test saw the crashed process end: on a loaded machine the crashed
    // process can fall silent, and the relaunch sound again, before its
    // end is noticed here.
    std::optional<double> back_at;
    ASSERT_TRUE(wait_until(
        [&] { return (back_at = back_after(slices(rec.samples(), crash_frame), kOnAirRow, relaunch_t)).has_value(); },
        kPatience))
        << "the second item never came back" << diagnostics();
    const double crash_t = double(crash_frame) / kRate;
    const double dead_t = double(dead_frame) / kRate;
    const double outage = *back_at - crash_t;
    // The relaunch sat out its restart wait. It is started before the
    // crashed process has written its whole report, so the wait counts from
    // its own start, not from the other's end.
    EXPECT_GE(*back_at - relaunch_t, kRestartWait - 0.2) << "the relaunch did not wait";
    // Nothing else played in between (the slice that holds the item's
    // first samples and the silence before them is neither).
    for (const auto& c : slices(rec.samples(), quiet_from)) {
        if (c.t >= *back_at - 0.15) break;
        EXPECT_TRUE(c.silent() || c.item == kOnAirRow) << "at " << c.t << " s: " << c.hz << " Hz";
    }

    // At the position it would have reached. The recording gives where the
    // item began (each slice before the crash: its time less its position)
    // and so where it should be on every later slice.
    ASSERT_TRUE(wait_until([&] { return rec.frames() > size_t((*back_at + 2.0) * kRate); }, kPatience));
    const auto all = slices(rec.samples());
    std::vector<double> onsets;
    for (const auto& c : all) {
        if (c.item != kOnAirRow) continue;
        if (c.t < crash_t - 0.3) onsets.push_back(c.t - c.pos);
    }
    ASSERT_GE(onsets.size(), 10u);
    const double onset = median(onsets);
    const std::optional<double> found_error = position_error(all, kOnAirRow, onset, *back_at);
    ASSERT_TRUE(found_error) << "too little of the item after its return" << diagnostics();
    const double error = *found_error;
    // The save time in the document is whole seconds and the positions are
    // written as they stood at that second, so the position the document
    // implies for the save time (from the recording's clock) matches it.
    const double saved_exactly = rec.unix_at_zero() + onset + last_on_air->second;
    const double lead = saved_exactly - saved;
    std::printf("crash report %.2f s, relaunch after %.2f s, outage %.2f s, position error %.2f s (of which "
                "%.2f s from the whole-second save stamp)\n",
                dead_t - crash_t, relaunch_t - crash_t, outage, error, lead);
    std::printf("outage split, seconds after the fatal signal: %s\n",
                start_split(slurp(steps_file), crash_unix, relaunch_t - crash_t, outage).c_str());
    // The relaunch made its window and graphics context within the wait,
    // hidden (whether or not the crashed run ended within it), and showed
    // the window only once the wait was over.
    {
        const std::string steps = slurp(steps_file);
        std::istringstream lines(steps);
        std::string step;
        double at = 0;
        std::optional<double> opened, wait_end, shown;
        while (lines >> step >> at) {
            if (at <= crash_unix) continue;
            for (auto [name, when] :
                 {std::pair{"window-open", &opened}, std::pair{"wait-end", &wait_end}, std::pair{"window", &shown}})
                if (step == name && !*when) *when = at;
        }
        ASSERT_TRUE(opened && wait_end && shown) << steps;
        EXPECT_LE(*opened, *wait_end) << steps;
        EXPECT_GE(*shown, *wait_end) << steps;
    }
    EXPECT_NEAR(error, lead, 0.5) << "position error " << error << " s";
    EXPECT_GT(error, -1.0);
    EXPECT_LT(error, 1.0);
    EXPECT_NEAR(lead, 0.0, 0.1) << "the document's position is not the one at its save time";

    // The relaunched program saves its own resume state, in Auto with the
    // same item on air.
    ASSERT_TRUE(wait_until(
        [&] {
            auto doc = read_json(resume_file);
            auto on_air = doc ? on_air_of(*doc) : std::nullopt;
            return doc && doc->value("saved", 0.0) > saved && on_air && on_air->first == kOnAirRow &&
                   doc->value("mode", std::string()) == "Auto";
        },
        kPatience))
        << slurp(resume_file);

    // The second crash within ten minutes. Its restart is not the last one
    // allowed, so it carries on with the item too, after the longer wait.
    const size_t crash2_frame = rec.frames();
    ASSERT_EQ(::kill(second, SIGSEGV), 0);
    const auto ended2 = wait_exit(second, kPatience);
    ASSERT_TRUE(ended2) << "the relaunch did not end at its crash" << diagnostics();
    cleanup.reaped(second);
    EXPECT_TRUE(WIFSIGNALED(*ended2) && WTERMSIG(*ended2) == SIGSEGV) << "status " << *ended2;
    pid_t third = -1;
    ASSERT_TRUE(wait_until(
        [&] {
            for (pid_t p : processes_of(run->exe()))
                if (p != first && p != second) third = p;
            return third > 0;
        },
        kPatience))
        << "no second relaunch" << diagnostics();
    cleanup.pids.push_back(third);
    {
        auto cl = cmdline_of(third);
        ASSERT_FALSE(cl.empty());
        cl.erase(cl.begin());
        EXPECT_EQ(cl, (std::vector<std::string>{(dir / "e2e.m3u").string(), "--restarted", "--restart-wait=10"}));
    }
    const std::string restarts2 = slurp(dir / "vyr_restart.txt");
    EXPECT_EQ(std::count(restarts2.begin(), restarts2.end(), '\n'), 1) << restarts2;  // two restarts listed
    const auto relaunched2_unix = started_at(third);
    ASSERT_TRUE(relaunched2_unix) << "no start time of the second relaunch";
    const double relaunch2_t = *relaunched2_unix - rec.unix_at_zero();
    std::optional<double> back2_at;
    ASSERT_TRUE(wait_until(
        [&] {
            return (back2_at = back_after(slices(rec.samples(), crash2_frame), kOnAirRow, relaunch2_t)).has_value();
        },
        kPatience + 10s))
        << "the second item never came back after the second crash" << diagnostics();
    EXPECT_GE(*back2_at - relaunch2_t, 10.0 - 0.2) << "the second relaunch did not wait";
    ASSERT_TRUE(wait_until([&] { return rec.frames() > size_t((*back2_at + 2.0) * kRate); }, kPatience));
    const std::optional<double> error2 = position_error(slices(rec.samples()), kOnAirRow, onset, *back2_at);
    ASSERT_TRUE(error2) << "too little of the item after its second return" << diagnostics();
    std::printf("second crash: outage %.2f s, position error %.2f s\n", *back2_at - double(crash2_frame) / kRate,
                *error2);
    EXPECT_GT(*error2, -1.0);
    EXPECT_LT(*error2, 1.0);

    // A normal close: the window manager's close request; the clean exit
    // removes the resume file.
    XClient x;
    ASSERT_TRUE(x.connected());
    std::optional<unsigned long> window;
    ASSERT_TRUE(wait_until([&] { return (window = x.window_of(third)).has_value(); }, kPatience))
        << "the relaunched program has no window" << diagnostics();
    ASSERT_TRUE(x.request_close(*window));
    const auto closed = wait_exit(third, kPatience);
    ASSERT_TRUE(closed) << "the relaunched program did not close" << diagnostics();
    cleanup.reaped(third);
    EXPECT_TRUE(WIFEXITED(*closed) && WEXITSTATUS(*closed) == 0) << "status " << *closed << diagnostics();
    EXPECT_FALSE(fs::exists(resume_file));
    EXPECT_TRUE(processes_of(run->exe()).empty());
    rec.stop();
}

}  // namespace
}  // namespace vyr::test
