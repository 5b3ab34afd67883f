// Whole-file decoding as a user meets it: one file decoded in a fresh
// process, against `ffmpeg -v quiet -i FILE -f null -` on the same file,
// the two run in turns within the same benchmark so that both see the same
// machine. Timing a call inside a warm process would leave out what a
// fresh load pays: the first touch of every page of the samples, the
// decoders' set-up, the exit.
//
// Files: 44.1 kHz stereo pink noise at 4 minutes by default; set
// VYR_BENCH_MINUTES=4,30,60 for the long ones (made once with ffmpeg into
// the build folder's test-audio cache, several minutes for the hour-long
// files). Formats: WAV, AAC in .m4a (256k), Ogg Vorbis, MP3 (320k), FLAC.
//
// Per pair of runs the benchmark records both wall-clock times, both CPU
// times (user + system, what the process and its threads used) and the
// decoding process's peak resident memory. At the end a side-by-side table:
// time ratio (ours / ffmpeg's, median of the pairs), and peak memory over
// the decoded samples, both as the process's whole peak and as what the
// decoding added to the process as it stood before opening the file (after
// a one-second file of the same format, so that the decoders' code is
// paged in), with ffmpeg's own peak beside it.
//
// Run by itself with "--decode FILE" the program is the child: it decodes
// the file and reports its memory on standard output.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/decoder.h"
#include "support/audio_fixtures.h"

extern char** environ;

namespace {

using vyr::test::AudioFormat;

// ---- the child ------------------------------------------------------------------

// `warm`, a short file of the same format, is decoded first: the pages of
// the decoders' code that a decode touches then count as the process's
// own, not as what the long decode added.
int decode_child(const char* file, const char* warm) {
    if (warm && !vyr::engine::decode_audio_file(warm).ok()) return 1;
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    auto a = vyr::engine::decode_audio_file(file);
    if (!a.ok()) {
        std::fprintf(stderr, "%s\n", a.error().c_str());
        return 1;
    }
    std::printf("%ld %zu\n", before.ru_maxrss, a->samples.size() * sizeof(int16_t));
    return 0;
}

// ---- running a process -----------------------------------------------------------

struct Run {
    double wall = 0;         // seconds
    double cpu = 0;          // user + system seconds of the process and its threads
    long peak_kb = 0;        // peak resident memory
    std::string out;         // its standard output
    bool ok = false;
};

Run run(const std::vector<std::string>& argv, bool search) {
    Run r;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int err = search ? posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ)
                     : posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (err != 0) {
        ::close(fds[0]);
        return r;
    }
    char buf[256];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    rusage ru{};
    while (::wait4(pid, &status, 0, &ru) < 0) {
        if (errno != EINTR) return r;
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.peak_kb = ru.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::string self_path() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// ---- the benchmark ---------------------------------------------------------------

const char* format_name(AudioFormat f) {
    switch (f) {
        case AudioFormat::Wav: return "WAV";
        case AudioFormat::M4a: return "AAC .m4a";
        case AudioFormat::Ogg: return "Ogg";
        case AudioFormat::Mp3: return "MP3";
        case AudioFormat::Flac: return "FLAC";
        default: return "?";
    }
}

std::filesystem::path noise_file_seconds(AudioFormat f, double seconds) {
    std::string bitrate;
    if (f == AudioFormat::Mp3) bitrate = "320k";
    if (f == AudioFormat::M4a) bitrate = "256k";
    return vyr::test::make_audio({.format = f, .signal = vyr::test::Signal::Noise, .seconds = seconds,
                                  .rate = 44100, .channels = 2, .amplitude = 0.3, .bitrate = bitrate});
}

std::filesystem::path noise_file(AudioFormat f, int minutes) { return noise_file_seconds(f, 60.0 * minutes); }

struct Row {
    std::vector<double> ratios, cpu_ratios;
    double ours = 0, theirs = 0;  // mean wall seconds
    double peak_ratio = 0, added_ratio = 0;
    double ffmpeg_peak_mb = 0;
    double decoded_mb = 0;
};
std::map<std::pair<int, int>, Row> g_rows;  // (minutes, format)

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_WholeProcess(benchmark::State& state, AudioFormat f, int minutes) {
    const auto file = noise_file(f, minutes);
    if (file.empty()) {
        state.SkipWithError("ffmpeg could not make the file");
        return;
    }
    const auto warm = noise_file_seconds(f, 1);
    const std::string self = self_path();
    Row row;
    double ours = 0, theirs = 0, ours_cpu = 0, theirs_cpu = 0;
    long peak_kb = 0, base_kb = 0, ffmpeg_peak_kb = 0;
    size_t decoded = 0;
    int pairs = 0;
    for (auto _ : state) {
        Run t = run({"ffmpeg", "-nostdin", "-v", "quiet", "-i", file.string(), "-f", "null", "-"}, true);
        Run o = run({self, "--decode", file.string()}, false);
        if (!t.ok || !o.ok) {
            state.SkipWithError(!o.ok ? "our decode failed" : "ffmpeg failed");
            return;
        }
        std::istringstream in(o.out);
        long unwarmed_base_kb = 0;
        in >> unwarmed_base_kb >> decoded;
        peak_kb = std::max(peak_kb, o.peak_kb);
        ffmpeg_peak_kb = std::max(ffmpeg_peak_kb, t.peak_kb);
        ours += o.wall;
        theirs += t.wall;
        ours_cpu += o.cpu;
        theirs_cpu += t.cpu;
        row.ratios.push_back(o.wall / t.wall);
        row.cpu_ratios.push_back(o.cpu / t.cpu);
        ++pairs;
    }
    if (pairs == 0 || decoded == 0) return;
    // What the decode adds, in a run of its own (untimed) that first pages
    // in the decoders' code.
    Run m = run({self, "--decode", file.string(), warm.string()}, false);
    std::istringstream in(m.out);
    size_t warmed_decoded = 0;
    in >> base_kb >> warmed_decoded;
    const long warmed_peak_kb = m.peak_kb;
    row.ours = ours / pairs;
    row.theirs = theirs / pairs;
    row.decoded_mb = double(decoded) / 1e6;
    row.peak_ratio = double(peak_kb) * 1024 / double(decoded);
    row.added_ratio = double(warmed_peak_kb - base_kb) * 1024 / double(decoded);
    row.ffmpeg_peak_mb = double(ffmpeg_peak_kb) * 1024 / 1e6;
    state.counters["ours_s"] = row.ours;
    state.counters["ffmpeg_s"] = row.theirs;
    state.counters["ratio"] = median(row.ratios);
    state.counters["cpu_ratio"] = median(row.cpu_ratios);
    state.counters["ours_cpu_s"] = ours_cpu / pairs;
    state.counters["ffmpeg_cpu_s"] = theirs_cpu / pairs;
    state.counters["peak_MB"] = double(peak_kb) * 1024 / 1e6;
    state.counters["ffmpeg_peak_MB"] = row.ffmpeg_peak_mb;
    state.counters["decoded_MB"] = row.decoded_mb;
    state.counters["peak_x"] = row.peak_ratio;
    state.counters["added_x"] = row.added_ratio;
    g_rows[{minutes, int(f)}] = std::move(row);
}

std::vector<int> lengths() {
    std::vector<int> out;
    const char* env = std::getenv("VYR_BENCH_MINUTES");
    std::string text = env && *env ? env : "4";
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (int m = std::atoi(item.c_str()); m > 0) out.push_back(m);
    return out;
}

void register_all() {
    const AudioFormat formats[] = {AudioFormat::Wav, AudioFormat::M4a, AudioFormat::Ogg, AudioFormat::Mp3,
                                   AudioFormat::Flac};
    for (int minutes : lengths()) {
        // Pairs per figure: enough to take a median over, few enough that
        // the hour-long files finish in minutes.
        const int pairs = minutes <= 5 ? 7 : 3;
        for (AudioFormat f : formats) {
            auto name = fmt::format("BM_WholeProcess/{}/{}min", vyr::test::extension_of(f), minutes);
            benchmark::RegisterBenchmark(name.c_str(), BM_WholeProcess, f, minutes)
                ->Iterations(pairs)
                ->UseRealTime()
                ->Unit(benchmark::kSecond);
        }
    }
}

void print_table() {
    if (g_rows.empty()) return;
    std::printf("\n| length | format | ours s | ffmpeg s | time ratio | CPU ratio | decoded MB | peak / decoded "
                "| added / decoded | ffmpeg peak MB |\n|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [key, r] : g_rows) {
        std::printf("| %d min | %s | %.2f | %.2f | %.2f | %.2f | %.0f | %.3f | %.3f | %.0f |\n", key.first,
                    format_name(AudioFormat(key.second)), r.ours, r.theirs, median(r.ratios), median(r.cpu_ratios),
                    r.decoded_mb, r.peak_ratio, r.added_ratio, r.ffmpeg_peak_mb);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--decode") == 0) return decode_child(argv[2], argc >= 4 ? argv[3] : nullptr);
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_table();
    return 0;
}
