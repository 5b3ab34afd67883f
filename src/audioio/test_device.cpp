#include "audioio/test_device.h"

#include <algorithm>

#include <fmt/format.h>

namespace vyr::audioio {

// Streams register here so a test can find them by device name; shared so
// a stream may outlive its system.
struct TestAudioSystem::Registry {
    std::vector<TestOutputStream*> outputs;
    std::vector<TestInputStream*> inputs;
    size_t outputs_opened = 0;
};

TestAudioSystem::TestAudioSystem() : registry_(std::make_shared<Registry>()) {}
TestAudioSystem::~TestAudioSystem() = default;

void TestAudioSystem::add_output_device(std::string name, StreamConfig default_config) {
    default_config.buffer_frames.reset();
    devices_.push_back(FakeDevice{std::move(name), default_config, true, {}, {}, false});
}

void TestAudioSystem::add_input_device(std::string name, StreamConfig default_config) {
    default_config.buffer_frames.reset();
    devices_.push_back(FakeDevice{std::move(name), default_config, false, {}, {}, false});
}

void TestAudioSystem::set_default_output(std::optional<std::string> name) {
    default_output_ = std::move(name);
    default_output_set_ = true;
}

void TestAudioSystem::set_default_input(std::optional<std::string> name) {
    default_input_ = std::move(name);
    default_input_set_ = true;
}

void TestAudioSystem::fail_enumeration(std::optional<std::string> text) {
    enumeration_error_ = std::move(text);
}

void TestAudioSystem::fail_open(const std::string& device, std::optional<std::string> text) {
    if (FakeDevice* d = find_name(device)) d->open_error = std::move(text);
}

void TestAudioSystem::only_rates(const std::string& device, std::vector<uint32_t> rates) {
    if (FakeDevice* d = find_name(device)) d->rates = std::move(rates);
}

void TestAudioSystem::refuse_fixed_buffer(const std::string& device) {
    if (FakeDevice* d = find_name(device)) d->refuse_fixed = true;
}

TestAudioSystem::FakeDevice* TestAudioSystem::find_name(const std::string& name) {
    for (auto& d : devices_)
        if (d.name == name) return &d;
    return nullptr;
}

TestAudioSystem::FakeDevice* TestAudioSystem::find(const Device& device, bool output) {
    if (device.id < 0 || static_cast<size_t>(device.id) >= devices_.size()) return nullptr;
    FakeDevice& d = devices_[static_cast<size_t>(device.id)];
    return d.output == output ? &d : nullptr;
}

TestOutputStream* TestAudioSystem::output_stream(std::string_view device) const {
    for (auto it = registry_->outputs.rbegin(); it != registry_->outputs.rend(); ++it)
        if ((*it)->device_name() == device) return *it;
    return nullptr;
}

TestInputStream* TestAudioSystem::input_stream(std::string_view device) const {
    for (auto it = registry_->inputs.rbegin(); it != registry_->inputs.rend(); ++it)
        if ((*it)->device_name() == device) return *it;
    return nullptr;
}

size_t TestAudioSystem::outputs_opened() const { return registry_->outputs_opened; }

Result<std::vector<Device>> TestAudioSystem::output_devices() {
    if (enumeration_error_) return make_error(*enumeration_error_);
    std::vector<Device> list;
    for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].output) list.push_back(Device{devices_[i].name, static_cast<int>(i)});
    return list;
}

Result<std::vector<Device>> TestAudioSystem::input_devices() {
    if (enumeration_error_) return make_error(*enumeration_error_);
    std::vector<Device> list;
    for (size_t i = 0; i < devices_.size(); ++i)
        if (!devices_[i].output) list.push_back(Device{devices_[i].name, static_cast<int>(i)});
    return list;
}

std::optional<Device> TestAudioSystem::default_output_device() {
    for (size_t i = 0; i < devices_.size(); ++i) {
        const FakeDevice& d = devices_[i];
        if (!d.output) continue;
        if (!default_output_set_ || (default_output_ && *default_output_ == d.name))
            return Device{d.name, static_cast<int>(i)};
    }
    return std::nullopt;
}

std::optional<Device> TestAudioSystem::default_input_device() {
    for (size_t i = 0; i < devices_.size(); ++i) {
        const FakeDevice& d = devices_[i];
        if (d.output) continue;
        if (!default_input_set_ || (default_input_ && *default_input_ == d.name))
            return Device{d.name, static_cast<int>(i)};
    }
    return std::nullopt;
}

Result<StreamConfig> TestAudioSystem::default_output_config(const Device& device) {
    if (const FakeDevice* d = find(device, true)) return d->config;
    return make_error(fmt::format("{}: no such output device", device.name));
}

Result<StreamConfig> TestAudioSystem::default_input_config(const Device& device) {
    if (const FakeDevice* d = find(device, false)) return d->config;
    return make_error(fmt::format("{}: no such input device", device.name));
}

Result<StreamConfig> TestAudioSystem::check_open(const Device& device, const StreamConfig& config,
                                                 bool output) {
    const FakeDevice* d = find(device, output);
    if (!d) return make_error("The requested device is no longer available");
    if (d->open_error) return make_error(*d->open_error);
    if (!d->rates.empty() &&
        std::find(d->rates.begin(), d->rates.end(), config.sample_rate) == d->rates.end())
        return make_error("Invalid sample rate");
    if (d->refuse_fixed && config.buffer_frames) return make_error("Invalid buffer size");
    if (config.channels == 0 || config.sample_rate == 0)
        return make_error("Invalid stream configuration");
    return config;
}

Result<std::unique_ptr<Stream>> TestAudioSystem::open_output(const Device& device,
                                                             const StreamConfig& config,
                                                             OutputCallback data,
                                                             ErrorCallback error) {
    auto checked = check_open(device, config, true);
    if (!checked) return make_error(checked.error());
    std::unique_ptr<TestOutputStream> s(new TestOutputStream(
        device.name, config, std::move(data), std::move(error), &clock_, registry_));
    ++registry_->outputs_opened;
    return std::unique_ptr<Stream>(std::move(s));
}

Result<std::unique_ptr<Stream>> TestAudioSystem::open_input(const Device& device,
                                                            const StreamConfig& config,
                                                            InputCallback data,
                                                            ErrorCallback error) {
    auto checked = check_open(device, config, false);
    if (!checked) return make_error(checked.error());
    std::unique_ptr<TestInputStream> s(
        new TestInputStream(device.name, config, std::move(data), std::move(error), registry_));
    return std::unique_ptr<Stream>(std::move(s));
}

// ---- Streams ----------------------------------------------------------------

TestOutputStream::TestOutputStream(std::string device, StreamConfig config, OutputCallback data,
                                   ErrorCallback error, FakeClock* clock,
                                   std::shared_ptr<TestAudioSystem::Registry> reg)
    : device_(std::move(device)),
      config_(config),
      data_(std::move(data)),
      error_(std::move(error)),
      clock_(clock),
      registry_(std::move(reg)),
      buffer_(16384 * static_cast<size_t>(std::max<uint16_t>(config.channels, 1))) {
    registry_->outputs.push_back(this);
}

TestOutputStream::~TestOutputStream() {
    auto& v = registry_->outputs;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

std::span<const float> TestOutputStream::pull(size_t frames, bool advance_clock) {
    const size_t n = frames * config_.channels;
    if (buffer_.size() < n) buffer_.resize(n);
    if (data_) data_(buffer_.data(), frames);
    if (advance_clock && config_.sample_rate > 0)
        clock_->advance(static_cast<uint64_t>(frames) * 1'000'000'000ull / config_.sample_rate);
    return {buffer_.data(), n};
}

void TestOutputStream::raise_error(std::string_view text, bool device_gone) {
    if (error_) error_(StreamError{text, device_gone});
}

TestInputStream::TestInputStream(std::string device, StreamConfig config, InputCallback data,
                                 ErrorCallback error,
                                 std::shared_ptr<TestAudioSystem::Registry> reg)
    : device_(std::move(device)),
      config_(config),
      data_(std::move(data)),
      error_(std::move(error)),
      registry_(std::move(reg)) {
    registry_->inputs.push_back(this);
}

TestInputStream::~TestInputStream() {
    auto& v = registry_->inputs;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TestInputStream::push(std::span<const float> samples) {
    const size_t ch = std::max<uint16_t>(config_.channels, 1);
    if (data_) data_(samples.data(), samples.size() / ch);
}

void TestInputStream::raise_error(std::string_view text, bool device_gone) {
    if (error_) error_(StreamError{text, device_gone});
}

}  // namespace vyr::audioio
