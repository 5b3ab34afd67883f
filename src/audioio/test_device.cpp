/*
 * Implements made-up audio devices and streams whose callbacks run only when a caller asks for it.
 * Opening finds the device by its index, checks the request against the failures set for that
 * device and builds a stream that enters itself in a shared registry; destroying the stream takes
 * it out again. In between, a test looks the stream up by device name and drives it with pull,
 * push or raise_error on its own thread. One mutex in the registry guards the devices, the
 * settings and the stream lists, and an open or close waiting at a gate releases it while it
 * sleeps.
 */
#include "audioio/test_device.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

namespace vyr::audioio {

// Streams register here so a test can find them by device name; shared so
// a stream may outlive its system. Its lock also guards the system's
// devices, so workers may open while the test thread sets things up.
struct TestAudioSystem::Registry {
    std::mutex lock;
    std::condition_variable gates;  // a hold was lifted
    std::vector<TestOutputStream*> outputs;
    std::vector<TestInputStream*> inputs;
    size_t outputs_opened = 0;
    // Device names under hold. It is a set, so holding a device twice still takes only one
    // release.
    std::set<std::string> held_opens;
    bool closes_held = false;
    // Threads asleep at each gate. A test polls these to learn that a worker has reached the gate
    // before it goes on.
    size_t opens_waiting = 0;
    size_t closes_waiting = 0;
    std::chrono::nanoseconds open_delay{0};

    // Waits, with `guard` held, while `held` says so; at most 10 s.
    template <class Held>
    void wait_at_gate(std::unique_lock<std::mutex>& guard, size_t& waiting, Held held) {
        // The count changes only under the lock, and an open gate is passed without releasing it,
        // so another thread sees a non-zero count only while somebody really sleeps here.
        ++waiting;
        // The predicate returns true when the caller may go on, not while it is held. The result
        // is ignored: after 10 s the caller continues as if the hold had been lifted. Either way
        // the lock is held again on return.
        gates.wait_for(guard, std::chrono::seconds(10), held);
        --waiting;
    }
};

TestAudioSystem::TestAudioSystem() : registry_(std::make_shared<Registry>()) {}
TestAudioSystem::~TestAudioSystem() {
    // A stream closed later by a worker must not wait for a test that ended.
    std::lock_guard guard(registry_->lock);
    registry_->held_opens.clear();
    registry_->closes_held = false;
    registry_->gates.notify_all();
}

void TestAudioSystem::add_output_device(std::string name, StreamConfig default_config) {
    std::lock_guard guard(registry_->lock);
    // The reported default never names a fixed buffer size, so opening with it unchanged also
    // works on a device that refuses fixed buffers.
    default_config.buffer_frames.reset();
    // The position in this list becomes the device's id. Devices are only ever appended, so an id
    // handed out earlier keeps its meaning.
    devices_.push_back(FakeDevice{std::move(name), default_config, true, {}, {}, false});
}

void TestAudioSystem::add_input_device(std::string name, StreamConfig default_config) {
    std::lock_guard guard(registry_->lock);
    default_config.buffer_frames.reset();
    devices_.push_back(FakeDevice{std::move(name), default_config, false, {}, {}, false});
}

void TestAudioSystem::set_default_output(std::optional<std::string> name) {
    std::lock_guard guard(registry_->lock);
    default_output_ = std::move(name);
    // Tells "never set", where the first output added is the default, from "set to none", where
    // there is no default at all.
    default_output_set_ = true;
}

void TestAudioSystem::set_default_input(std::optional<std::string> name) {
    std::lock_guard guard(registry_->lock);
    default_input_ = std::move(name);
    default_input_set_ = true;
}

void TestAudioSystem::fail_enumeration(std::optional<std::string> text) {
    std::lock_guard guard(registry_->lock);
    enumeration_error_ = std::move(text);
}

void TestAudioSystem::fail_open(const std::string& device, std::optional<std::string> text) {
    std::lock_guard guard(registry_->lock);
    // The setting lands on a device already in the list; an unknown name is ignored, so devices
    // must be added before they are configured.
    if (FakeDevice* d = find_name(device)) d->open_error = std::move(text);
}

void TestAudioSystem::only_rates(const std::string& device, std::vector<uint32_t> rates) {
    std::lock_guard guard(registry_->lock);
    // An empty list lifts the restriction again.
    if (FakeDevice* d = find_name(device)) d->rates = std::move(rates);
}

void TestAudioSystem::refuse_fixed_buffer(const std::string& device) {
    std::lock_guard guard(registry_->lock);
    if (FakeDevice* d = find_name(device)) d->refuse_fixed = true;
}

// Searches outputs and inputs alike and returns the first added, so when both share a name only
// the earlier one gets the setting. The pointer goes into the vector and is good only until the
// next device is added.
TestAudioSystem::FakeDevice* TestAudioSystem::find_name(const std::string& name) {
    for (auto& d : devices_)
        if (d.name == name) return &d;
    return nullptr;
}

// Goes by id alone and does not compare names. The direction must match too: with an output at 0
// and an input at 1, asking for output 1 gives null.
TestAudioSystem::FakeDevice* TestAudioSystem::find(const Device& device, bool output) {
    if (device.id < 0 || static_cast<size_t>(device.id) >= devices_.size()) return nullptr;
    FakeDevice& d = devices_[static_cast<size_t>(device.id)];
    return d.output == output ? &d : nullptr;
}

TestOutputStream* TestAudioSystem::output_stream(std::string_view device) const {
    std::lock_guard guard(registry_->lock);
    // Streams append themselves as they open, so walking backwards meets the newest first. The
    // lock ends with this call; the pointer lasts only as long as the stream's owner keeps it.
    for (auto it = registry_->outputs.rbegin(); it != registry_->outputs.rend(); ++it)
        if ((*it)->device_name() == device) return *it;
    return nullptr;
}

TestInputStream* TestAudioSystem::input_stream(std::string_view device) const {
    std::lock_guard guard(registry_->lock);
    for (auto it = registry_->inputs.rbegin(); it != registry_->inputs.rend(); ++it)
        if ((*it)->device_name() == device) return *it;
    return nullptr;
}

size_t TestAudioSystem::outputs_opened() const {
    std::lock_guard guard(registry_->lock);
    return registry_->outputs_opened;
}

void TestAudioSystem::hold_opens(const std::string& device, bool hold) {
    std::lock_guard guard(registry_->lock);
    if (hold) registry_->held_opens.insert(device);
    else registry_->held_opens.erase(device);
    // Opens and closes of all devices sleep on one condition variable, so everybody is woken and
    // tests its own predicate again; waking just one could pick a thread whose hold still stands.
    registry_->gates.notify_all();
}

void TestAudioSystem::slow_opens(std::chrono::nanoseconds delay) {
    std::lock_guard guard(registry_->lock);
    registry_->open_delay = delay;
}

void TestAudioSystem::hold_closes(bool hold) {
    std::lock_guard guard(registry_->lock);
    registry_->closes_held = hold;
    registry_->gates.notify_all();
}

size_t TestAudioSystem::opens_waiting() const {
    std::lock_guard guard(registry_->lock);
    return registry_->opens_waiting;
}

size_t TestAudioSystem::closes_waiting() const {
    std::lock_guard guard(registry_->lock);
    return registry_->closes_waiting;
}

Result<std::vector<Device>> TestAudioSystem::output_devices() {
    std::lock_guard guard(registry_->lock);
    // The failure affects only the two listings; default devices, configurations and opens go on
    // answering.
    if (enumeration_error_) return make_error(*enumeration_error_);
    std::vector<Device> list;
    // The id is the place among all devices, not in the returned list: output, input, output gives
    // the ids 0 and 2.
    for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].output) list.push_back(Device{devices_[i].name, static_cast<int>(i)});
    return list;
}

Result<std::vector<Device>> TestAudioSystem::input_devices() {
    std::lock_guard guard(registry_->lock);
    if (enumeration_error_) return make_error(*enumeration_error_);
    std::vector<Device> list;
    for (size_t i = 0; i < devices_.size(); ++i)
        if (!devices_[i].output) list.push_back(Device{devices_[i].name, static_cast<int>(i)});
    return list;
}

std::optional<Device> TestAudioSystem::default_output_device() {
    std::lock_guard guard(registry_->lock);
    for (size_t i = 0; i < devices_.size(); ++i) {
        const FakeDevice& d = devices_[i];
        if (!d.output) continue;
        // A chosen name that matches no output falls through to none; it does not fall back to the
        // first output.
        if (!default_output_set_ || (default_output_ && *default_output_ == d.name))
            return Device{d.name, static_cast<int>(i)};
    }
    return std::nullopt;
}

std::optional<Device> TestAudioSystem::default_input_device() {
    std::lock_guard guard(registry_->lock);
    for (size_t i = 0; i < devices_.size(); ++i) {
        const FakeDevice& d = devices_[i];
        if (d.output) continue;
        if (!default_input_set_ || (default_input_ && *default_input_ == d.name))
            return Device{d.name, static_cast<int>(i)};
    }
    return std::nullopt;
}

Result<StreamConfig> TestAudioSystem::default_output_config(const Device& device) {
    std::lock_guard guard(registry_->lock);
    // Gives the configuration the device was added with, even if an open with it would be refused.
    if (const FakeDevice* d = find(device, true)) return d->config;
    return make_error(fmt::format("{}: no such output device", device.name));
}

Result<StreamConfig> TestAudioSystem::default_input_config(const Device& device) {
    std::lock_guard guard(registry_->lock);
    if (const FakeDevice* d = find(device, false)) return d->config;
    return make_error(fmt::format("{}: no such input device", device.name));
}

// The order decides which error wins when several apply: a rate of 0 on a device limited to 44100
// reads "Invalid sample rate", on an unlimited one "Invalid stream configuration". Success returns
// the request unchanged.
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
    Registry& r = *registry_;
    std::unique_lock guard(r.lock);
    // Gate and delay come before the check, so a failure set while the open waits still applies to
    // it. The hold goes by the requested name.
    r.wait_at_gate(guard, r.opens_waiting, [&] { return !r.held_opens.contains(device.name); });
    if (const auto delay = r.open_delay; delay.count() > 0) {
        // Sleeps without the lock, so the test and other workers can use the system during a slow
        // open.
        guard.unlock();
        std::this_thread::sleep_for(delay);
        guard.lock();
    }
    auto checked = check_open(device, config, true);
    if (!checked) return make_error(checked.error());
    // The constructor is private and open to this class as a friend, which make_unique could not
    // use. It registers the stream without locking, so the lock must be held here.
    std::unique_ptr<TestOutputStream> s(new TestOutputStream(
        device.name, config, std::move(data), std::move(error), &clock_, registry_));
    // Reached only after the check, so refused opens are not counted.
    ++registry_->outputs_opened;
    return std::unique_ptr<Stream>(std::move(s));
}

Result<std::unique_ptr<Stream>> TestAudioSystem::open_input(const Device& device,
                                                            const StreamConfig& config,
                                                            InputCallback data,
                                                            ErrorCallback error) {
    // Inputs open at once: neither the gate nor the delay applies to them.
    std::lock_guard guard(registry_->lock);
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
    registry_->outputs.push_back(this);  // the opener holds the lock
}

TestOutputStream::~TestOutputStream() {
    TestAudioSystem::Registry& r = *registry_;
    std::unique_lock guard(r.lock);
    // The stream leaves the list only after the gate, so output_stream still finds it while its
    // close is held.
    r.wait_at_gate(guard, r.closes_waiting, [&] { return !r.closes_held; });
    auto& v = r.outputs;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

std::span<const float> TestOutputStream::pull(size_t frames, bool advance_clock) {
    const size_t n = frames * config_.channels;
    // The constructor made room for 16384 frames, 32768 floats in stereo. A larger pull
    // reallocates. The buffer is not cleared, so whatever the callback leaves unwritten remains
    // from the pull before.
    if (buffer_.size() < n) buffer_.resize(n);
    if (data_) data_(buffer_.data(), frames);
    // Advancing after the callback lets it see the time at which its block starts. 480 frames at
    // 48000 add 10,000,000 ns. The division truncates: one frame at 44100 adds 22675 ns, so 441
    // single pulls end 325 ns short of one pull of 441.
    if (advance_clock && config_.sample_rate > 0)
        clock_->advance(static_cast<uint64_t>(frames) * 1'000'000'000ull / config_.sample_rate);
    return {buffer_.data(), n};
}

void TestOutputStream::raise_error(std::string_view text, bool device_gone) {
    // Runs on the caller's thread without the registry's lock, so the callback may call the
    // system. Even with `device_gone` the stream stays registered and the device listed.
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
    registry_->inputs.push_back(this);  // the opener holds the lock
}

TestInputStream::~TestInputStream() {
    // Closing an input passes no gate; hold_closes concerns outputs only.
    std::lock_guard guard(registry_->lock);
    auto& v = registry_->inputs;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TestInputStream::push(std::span<const float> samples) {
    // The callback is given whole frames, so a trailing partial one is left out: 7 samples in
    // stereo make 3 frames.
    const size_t ch = std::max<uint16_t>(config_.channels, 1);
    if (data_) data_(samples.data(), samples.size() / ch);
}

void TestInputStream::raise_error(std::string_view text, bool device_gone) {
    if (error_) error_(StreamError{text, device_gone});
}

}  // namespace vyr::audioio
