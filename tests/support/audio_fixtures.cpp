/*
 * Turns an AudioSpec into a file on disk by having ffmpeg synthesise the signal through a lavfi
 * filter graph. make_audio derives a file name from the spec and returns the cached file if it
 * exists; otherwise it builds the graph, starts ffmpeg through run_program and renames the result
 * into place. A static mutex covers the check and the making, so threads of one process take turns
 * even for different files.
 */
#include "vyr_test_dirs.h"
#include "support/audio_fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

extern char** environ;

namespace vyr::test {

namespace {

std::filesystem::path cache_folder() {
    auto dir = std::filesystem::path(VYR_BINARY_DIR) / "test-audio";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string codec_args(AudioFormat f) {
    switch (f) {
        case AudioFormat::Wav: return "pcm_s16le";
        case AudioFormat::WavFloat: return "pcm_f32le";
        case AudioFormat::Mp3: return "libmp3lame";
        case AudioFormat::Flac: return "flac";
        case AudioFormat::Ogg: return "libvorbis";
        case AudioFormat::M4a: return "aac";
    }
    return "pcm_s16le";
}

const char* signal_name(Signal s) {
    switch (s) {
        case Signal::Sine: return "sine";
        case Signal::Silence: return "silence";
        case Signal::Noise: return "noise";
    }
    return "sine";
}

}  // namespace

std::string extension_of(AudioFormat format) {
    switch (format) {
        case AudioFormat::Wav:
        case AudioFormat::WavFloat: return "wav";
        case AudioFormat::Mp3: return "mp3";
        case AudioFormat::Flac: return "flac";
        case AudioFormat::Ogg: return "ogg";
        case AudioFormat::M4a: return "m4a";
    }
    return "wav";
}

int run_program(const std::vector<std::string>& argv, bool keep_output) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    // posix_spawnp wants non-const pointers; they borrow the strings of `argv`, which outlive the
    // call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!keep_output) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // With an empty standard input the child can't wait for the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // The error comes back as the return value, not through errno.
    int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait; trying again keeps the child from being left unreaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::filesystem::path make_audio(const AudioSpec& s) {
    // Rounded to whole frames before it enters the name, so lengths that differ by less than a
    // frame can share a file: 1.0 s and 1.000001 s at 44100 Hz both give 44100.
    const uint64_t frames = uint64_t(std::llround(s.seconds * s.rate));
    const std::string key = fmt::format("{}-{}f-{}hz-{}ch-{}-{}-lead{}-{}", signal_name(s.signal), frames, s.rate,
                                        s.channels, s.frequency, s.amplitude, s.leading_silence_frames,
                                        s.bitrate.empty() ? "default" : s.bitrate);
    const std::string ext = extension_of(s.format);
    // Both WAV formats share the extension "wav", so without the tag a float request could get the
    // 16-bit file.
    const std::string tag = s.format == AudioFormat::WavFloat ? "f32-" : "";
    const auto target = cache_folder() / (tag + key + "." + ext);

    static std::mutex lock;  // one maker per file within a process
    std::lock_guard g(lock);
    std::error_code ec;
    // A hit is judged by name alone: after a change to the graph or the encoder arguments, files
    // already in the cache are still returned until they are deleted.
    if (std::filesystem::is_regular_file(target, ec)) return target;

    std::string source;
    switch (s.signal) {
        // Amplitude 0.5 gives volume 4, and 4 times 1/8 is a peak of 0.5.
        case Signal::Sine:
            // The sine source's peak is 1/8 of full scale.
            source = fmt::format("sine=frequency={}:sample_rate={},volume={}", s.frequency, s.rate, s.amplitude * 8);
            break;
        case Signal::Silence:
            source = fmt::format("anullsrc=r={}:cl=mono", s.rate);
            break;
        case Signal::Noise:
            // The fixed seed makes the noise repeatable from one making to the next.
            source = fmt::format("anoisesrc=sample_rate={}:amplitude={}:color=pink:seed=7", s.rate, s.amplitude);
            break;
    }
    // Copies the source's single channel to each output channel; two channels give
    // "pan=2c|c0=c0|c1=c0".
    std::string pan = fmt::format("pan={}c", s.channels);
    for (int c = 0; c < s.channels; ++c) pan += fmt::format("|c{}=c0", c);
    // The sources have no end of their own; atrim stops them at the exact frame.
    std::string graph = fmt::format("{},atrim=end_sample={},{}", source, frames, pan);
    // Added after the trim, so the silence lengthens the file: 44100 frames with a lead of 100
    // make 44200. The "S" marks the delay as samples.
    if (s.leading_silence_frames > 0) graph += fmt::format(",adelay=delays={}S:all=1", s.leading_silence_frames);

    // Written beside the target under a name of this process, then renamed.
    const auto temp = cache_folder() / fmt::format(".{}.{}.{}", key, getpid(), ext);
    // The graph is one argument and no shell parses it, so its "|" needs no quoting. "-y" lets
    // ffmpeg overwrite a leftover temporary file instead of refusing.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", graph,
                                     "-c:a", codec_args(s.format), "-fflags", "+bitexact", "-flags:a", "+bitexact",
                                     "-map_metadata", "-1"};
    if (!s.bitrate.empty()) {
        argv.push_back("-b:a");
        argv.push_back(s.bitrate);
    }
    argv.push_back(temp.string());
    // Output is kept so that ffmpeg's own error message shows in the test log.
    int status = run_program(argv, true);
    if (status != 0) {
        std::filesystem::remove(temp, ec);
        // ADD_FAILURE doesn't end the test, so the caller goes on with the empty path.
        ADD_FAILURE() << "ffmpeg failed (" << status << ") making " << target;
        return {};
    }
    // Both names are in the same folder, so the rename replaces the target in one step, even when
    // another process has just made it.
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        ADD_FAILURE() << "can't rename " << temp << ": " << ec.message();
        return {};
    }
    return target;
}

}  // namespace vyr::test
