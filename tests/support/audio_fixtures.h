// Test audio made with the ffmpeg command-line tool: tones, silence and
// noise in every format the program reads, cached so that a test run makes
// each distinct file once.
//
// Files land in a cache folder below the build folder, named after their
// parameters; each is written under a temporary name and renamed, so test
// processes running side by side never see a half-written file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vyr::test {

enum class AudioFormat { Wav, WavFloat, Mp3, Flac, Ogg, M4a };

enum class Signal { Sine, Silence, Noise };

struct AudioSpec {
    AudioFormat format = AudioFormat::Wav;
    Signal signal = Signal::Sine;
    double seconds = 1.0;          // length of the signal
    int rate = 44100;
    int channels = 2;
    double frequency = 1000;       // Sine only
    double amplitude = 0.5;        // peak, 0..1 (Sine, Noise)
    int leading_silence_frames = 0;  // digital silence before the signal
    std::string bitrate;           // e.g. "320k"; empty = the encoder's default
};

// The file for `spec`, made on first use. Fails the calling test (and
// returns an empty path) when ffmpeg fails.
std::filesystem::path make_audio(const AudioSpec& spec);

// File extension of a format, without the dot ("wav", "mp3", ...).
std::string extension_of(AudioFormat format);

// Runs a program (looked up on PATH) with exactly these arguments, no
// shell, and waits for it. Gives its exit status, or -1 when it could not
// be started or was killed. Standard output and error go to /dev/null
// unless `keep_output` is set.
int run_program(const std::vector<std::string>& argv, bool keep_output = false);

}  // namespace vyr::test
