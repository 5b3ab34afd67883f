// The test device: an AudioSystem with made-up devices whose streams never
// run by themselves. A test (acting as the audio thread) pulls N frames
// from an output stream, which runs its data callback right there, and
// moves the fake clock; it can raise stream errors and make opens fail,
// and hold opens and closes at a gate, as a hung driver would.
//
// Usable from any test binary that links vyr_media. One test thread drives
// it; the AudioSystem calls, and destroying a stream, may come from
// workers meanwhile (the program opens outputs off the frame). A stream a
// test holds by pointer must not be closed under it by a worker.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audioio/device.h"

namespace vyr::audioio {

class TestOutputStream;
class TestInputStream;

class TestAudioSystem final : public AudioSystem {
public:
    TestAudioSystem();
    ~TestAudioSystem() override;

    // ---- Set-up -------------------------------------------------------
    // Devices are listed in the order added. The first output added is the
    // default output unless set_default_output() says otherwise; likewise
    // for inputs.
    void add_output_device(std::string name, StreamConfig default_config = {});
    void add_input_device(std::string name, StreamConfig default_config = {});
    void set_default_output(std::optional<std::string> name);
    void set_default_input(std::optional<std::string> name);
    // Enumeration fails with `text` (none: works again).
    void fail_enumeration(std::optional<std::string> text);
    // Every open of `device` fails with `text` (none: works again).
    void fail_open(const std::string& device, std::optional<std::string> text);
    // Opening `device` at any other rate fails ("Invalid sample rate").
    void only_rates(const std::string& device, std::vector<uint32_t> rates);
    // Opening `device` with a fixed buffer size fails.
    void refuse_fixed_buffer(const std::string& device);
    // While held, an open_output on `device` waits at a gate until the
    // hold is lifted (false), as on a hung driver; at most 10 s, so a test
    // of code that waits for it fails instead of hanging.
    void hold_opens(const std::string& device, bool hold);
    // Every open_output first takes this long in real time (a slow device
    // layer; 0: at once).
    void slow_opens(std::chrono::nanoseconds delay);
    // While held, destroying an output stream waits until the hold is
    // lifted (at most 10 s); lifted when the system goes.
    void hold_closes(bool hold);
    // Opens, and stream closes, waiting at their gates right now.
    size_t opens_waiting() const;
    size_t closes_waiting() const;

    FakeClock& fake_clock() { return clock_; }

    // ---- Streams opened here ------------------------------------------
    // The newest open output stream on `device`; null when none is open.
    TestOutputStream* output_stream(std::string_view device) const;
    TestInputStream* input_stream(std::string_view device) const;
    // Number of output streams opened so far (closed ones included).
    size_t outputs_opened() const;

    // ---- AudioSystem ----------------------------------------------------
    Result<std::vector<Device>> output_devices() override;
    Result<std::vector<Device>> input_devices() override;
    std::optional<Device> default_output_device() override;
    std::optional<Device> default_input_device() override;
    Result<StreamConfig> default_output_config(const Device& device) override;
    Result<StreamConfig> default_input_config(const Device& device) override;
    Result<std::unique_ptr<Stream>> open_output(const Device& device, const StreamConfig& config,
                                                OutputCallback data, ErrorCallback error) override;
    Result<std::unique_ptr<Stream>> open_input(const Device& device, const StreamConfig& config,
                                               InputCallback data, ErrorCallback error) override;
    ClockSource clock() const override { return clock_.source(); }

    struct Registry;

private:
    struct FakeDevice {
        std::string name;
        StreamConfig config;
        bool output = true;
        std::optional<std::string> open_error;
        std::vector<uint32_t> rates;  // empty = any
        bool refuse_fixed = false;
    };
    // Callers hold the registry's lock.
    FakeDevice* find(const Device& device, bool output);
    FakeDevice* find_name(const std::string& name);
    Result<StreamConfig> check_open(const Device& device, const StreamConfig& config, bool output);

    std::vector<FakeDevice> devices_;
    std::optional<std::string> default_output_;
    std::optional<std::string> default_input_;
    bool default_output_set_ = false;
    bool default_input_set_ = false;
    std::optional<std::string> enumeration_error_;
    FakeClock clock_;
    std::shared_ptr<Registry> registry_;
};

class TestOutputStream final : public Stream {
public:
    ~TestOutputStream() override;
    const StreamConfig& config() const override { return config_; }
    const std::string& device_name() const { return device_; }

    // Runs the data callback for `frames` frames at the fake clock's
    // current time, then (when `advance_clock`) moves the clock on by the
    // frames' duration. The result stays valid until the next pull. Does
    // not allocate for up to 16384 frames.
    std::span<const float> pull(size_t frames, bool advance_clock = true);

    // Calls the error callback, as the layer's stream thread would.
    void raise_error(std::string_view text, bool device_gone = false);

private:
    friend class TestAudioSystem;
    TestOutputStream(std::string device, StreamConfig config, OutputCallback data,
                     ErrorCallback error, FakeClock* clock, std::shared_ptr<TestAudioSystem::Registry> reg);

    std::string device_;
    StreamConfig config_;
    OutputCallback data_;
    ErrorCallback error_;
    FakeClock* clock_;
    std::shared_ptr<TestAudioSystem::Registry> registry_;
    std::vector<float> buffer_;
};

class TestInputStream final : public Stream {
public:
    ~TestInputStream() override;
    const StreamConfig& config() const override { return config_; }
    const std::string& device_name() const { return device_; }

    // Hands `samples` (interleaved, config().channels per frame) to the
    // data callback.
    void push(std::span<const float> samples);
    void raise_error(std::string_view text, bool device_gone = false);

private:
    friend class TestAudioSystem;
    TestInputStream(std::string device, StreamConfig config, InputCallback data,
                    ErrorCallback error, std::shared_ptr<TestAudioSystem::Registry> reg);

    std::string device_;
    StreamConfig config_;
    InputCallback data_;
    ErrorCallback error_;
    std::shared_ptr<TestAudioSystem::Registry> registry_;
};

}  // namespace vyr::audioio
