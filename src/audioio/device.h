// The audio device layer behind our own interface.
//
// An AudioSystem lists output and input devices by name, tells a device's
// default stream configuration and opens streams. Two implementations:
// PortAudio (portaudio_device.h; the only code that includes PortAudio) and
// a test device whose callbacks a test drives by hand (test_device.h).
//
// Threads. The AudioSystem functions may be called from any thread: the
// output watchdog opens streams on workers and the configuration window
// lists devices on one, while the user-interface thread opens the preview
// and recording streams; the PortAudio system serialises them with its
// lock (so a call on the user-interface thread may wait for a worker's
// open). A stream's data callback runs on the layer's audio thread and
// follows the callback contract of engine/sample_source.h; its error
// callback runs on the layer's stream thread and must stay cheap.
// Destroying a stream (any thread; the watchdog closes old ones on a
// thread of their own) stops it: once the destructor returns, neither
// callback runs again, so whatever they captured may then be released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audioio/clock_source.h"
#include "util/result.h"

namespace vyr::audioio {

enum class SampleFormat : uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64 };

// "I8" ... "F64". Any thread.
std::string_view sample_format_name(SampleFormat format);

struct StreamConfig {
    uint32_t sample_rate = 48000;
    uint16_t channels = 2;
    // The device's own sample format. Our callbacks always see f32; the
    // layer converts.
    SampleFormat format = SampleFormat::F32;
    // Frames per callback: none leaves the size to the device.
    std::optional<uint32_t> buffer_frames;

    bool operator==(const StreamConfig&) const = default;
};

struct Device {
    std::string name;
    // The layer's own handle; valid only within the AudioSystem that listed
    // it and until its device list changes.
    int id = -1;
};

struct StreamError {
    std::string_view text;
    // The device went away (unplugged, or the server behind it died).
    bool device_gone = false;
};

// Audio thread: fill `out` with `frames` interleaved f32 frames.
using OutputCallback = std::function<void(float* out, size_t frames)>;
// Audio thread: take `frames` interleaved f32 frames.
using InputCallback = std::function<void(const float* in, size_t frames)>;
// The layer's stream thread.
using ErrorCallback = std::function<void(const StreamError& error)>;

// A running stream. Destroying it stops it (see above).
class Stream {
public:
    virtual ~Stream() = default;
    // Any thread. The configuration the stream actually runs with.
    virtual const StreamConfig& config() const = 0;
};

// One look at the devices: both lists and the default output.
struct DeviceScan {
    Result<std::vector<Device>> outputs = make_error("");
    Result<std::vector<Device>> inputs = make_error("");
    std::optional<Device> default_output;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    // Devices in the layer's own order. A failing enumeration gives the
    // layer's error text.
    virtual Result<std::vector<Device>> output_devices() = 0;
    virtual Result<std::vector<Device>> input_devices() = 0;

    // The system's default devices; none when there is none.
    virtual std::optional<Device> default_output_device() = 0;
    virtual std::optional<Device> default_input_device() = 0;

    // Both lists and the default output from a single look at the
    // devices. Any thread (a worker, so the frame never waits for it): the
    // PortAudio system renews its scan at most once here, where the three
    // calls above would renew it up to three times.
    virtual DeviceScan scan_devices();

    // A device's default stream configuration (buffer size: the device's).
    virtual Result<StreamConfig> default_output_config(const Device& device) = 0;
    virtual Result<StreamConfig> default_input_config(const Device& device) = 0;

    // Opens and starts a stream with `config` (its format field is
    // informative: callbacks always see f32). Failures carry the layer's
    // text.
    virtual Result<std::unique_ptr<Stream>> open_output(const Device& device,
                                                        const StreamConfig& config,
                                                        OutputCallback data,
                                                        ErrorCallback error) = 0;
    virtual Result<std::unique_ptr<Stream>> open_input(const Device& device,
                                                       const StreamConfig& config,
                                                       InputCallback data,
                                                       ErrorCallback error) = 0;

    // The clock that the audio side of streams opened here should read:
    // the program's monotonic clock, or the test device's fake clock.
    virtual ClockSource clock() const { return ClockSource{}; }
};

// UI thread. The process-wide PortAudio system, made on first use and kept
// until the process ends. Works with no sound device at all: the lists are
// then empty and opening fails with a text.
AudioSystem& default_audio_system();

}  // namespace vyr::audioio
