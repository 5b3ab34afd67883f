// The PortAudio implementation of the device layer; the only file that
// includes PortAudio.
//
// Sections: quieting ALSA and JACK, the system (initialisation, device
// lists, refresh), output and input streams.
#include "audioio/portaudio_device.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <chrono>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "audioio/bounded_lock.h"
#include "util/thread.h"

namespace vyr::audioio {

namespace {

// ---- Quieting ALSA and JACK -------------------------------------------------

// Probing the devices makes ALSA and JACK print dozens of lines about cards
// and servers that are not there; none of it helps a studio user, and the
// program works without any device. Their own hooks silence them.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

void quiet_sound_libraries() {
    snd_lib_error_set_handler(&quiet_alsa);
    using SetFn = void (*)(void (*)(const char*));
    // libjack is loaded with PortAudio when PortAudio was built with JACK;
    // look its hooks up rather than link it ourselves.
    if (auto f = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "jack_set_error_function"))) f(&quiet_jack);
    if (auto f = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "jack_set_info_function"))) f(&quiet_jack);
}

std::string pa_error_text(PaError err) {
    if (err == paUnanticipatedHostError) {
        const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
        if (info && info->errorText && info->errorText[0]) return info->errorText;
    }
    const char* t = Pa_GetErrorText(err);
    return t ? t : fmt::format("PortAudio error {}", static_cast<int>(err));
}

// ---- Streams ----------------------------------------------------------------

// The system's lock. Recursive: a stream that fails to start is dropped
// while its opener still holds the lock, and its close takes it again.
using PaLock = BoundedRecursiveLock;

class PaStreamBase : public Stream {
public:
    PaStreamBase(StreamConfig config, ErrorCallback error, std::atomic<int>* open_count, PaLock* lock)
        : config_(config), error_(std::move(error)), open_count_(open_count), lock_(lock) {}

    ~PaStreamBase() override { close(); }

    const StreamConfig& config() const override { return config_; }

    Result<void> start(PaStream* stream) {
        stream_ = stream;
        open_count_->fetch_add(1);
        Pa_SetStreamFinishedCallback(stream_, &PaStreamBase::on_finished);
        const PaError err = Pa_StartStream(stream_);
        if (err != paNoError) return make_error(pa_error_text(err));
        return {};
    }

protected:
    // Stops the stream's thread and closes it; idempotent. Each derived
    // stream calls it from its own destructor: the data callback (and what
    // it holds, such as an output's mixer) is a member of the derived
    // class and is destroyed before this base's destructor runs, so the
    // thread that calls it must be gone by then.
    void close() {
        if (!stream_) return;
        closing_.store(true, std::memory_order_release);
        Pa_AbortStream(stream_);
        {
            // PortAudio keeps its open streams in one list that opening and
            // closing both change, unguarded; streams are opened on workers
            // and a stalled one is closed on a thread of its own, so the
            // close takes the system's lock too. Only for a bounded time:
            // an open hung in a driver must not hold an exit or a close
            // forever.
            std::unique_lock guard(*lock_, std::defer_lock);
            (void)guard.try_lock_for(std::chrono::seconds(2));
            Pa_CloseStream(stream_);
        }
        stream_ = nullptr;
        open_count_->fetch_sub(1);
    }

    // The stream's thread. We never end a stream from its callback, so a
    // stream that finishes while we are not closing it lost its device.
    static void on_finished(void* user) {
        auto* self = static_cast<PaStreamBase*>(user);
        if (self->closing_.load(std::memory_order_acquire)) return;
        if (self->error_)
            self->error_(StreamError{"The audio device is no longer available", true});
    }

    StreamConfig config_;
    ErrorCallback error_;
    std::atomic<int>* open_count_;
    PaLock* lock_;
    PaStream* stream_ = nullptr;
    std::atomic<bool> closing_{false};
};

class PaOutputStream final : public PaStreamBase {
public:
    PaOutputStream(StreamConfig config, OutputCallback data, ErrorCallback error,
                   std::atomic<int>* open_count, PaLock* lock)
        : PaStreamBase(config, std::move(error), open_count, lock), data_(std::move(data)) {}
    ~PaOutputStream() override { close(); }

    // Audio thread.
    static int on_audio(const void*, void* output, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PaOutputStream*>(user);
        auto* out = static_cast<float*>(output);
        try {
            self->data_(out, frames);
        } catch (...) {
            std::fill(out, out + frames * self->config_.channels, 0.0f);
        }
        return paContinue;
    }

private:
    OutputCallback data_;
};

class PaInputStream final : public PaStreamBase {
public:
    PaInputStream(StreamConfig config, InputCallback data, ErrorCallback error,
                  std::atomic<int>* open_count, PaLock* lock)
        : PaStreamBase(config, std::move(error), open_count, lock), data_(std::move(data)) {}
    ~PaInputStream() override { close(); }

    // Audio thread.
    static int on_audio(const void* input, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PaInputStream*>(user);
        try {
            if (input) self->data_(static_cast<const float*>(input), frames);
        } catch (...) {
        }
        return paContinue;
    }

private:
    InputCallback data_;
};

// ---- The system -------------------------------------------------------------

class PortAudioSystem final : public AudioSystem {
public:
    PortAudioSystem() {
        quiet_sound_libraries();
        std::lock_guard guard(lock_);
        init_locked();
    }

    ~PortAudioSystem() override {
        std::lock_guard guard(lock_);
        if (initialised_) Pa_Terminate();
    }

    Result<std::vector<Device>> output_devices() override {
        std::lock_guard guard(lock_);
        refresh_locked();
        return list_locked(true);
    }
    Result<std::vector<Device>> input_devices() override {
        std::lock_guard guard(lock_);
        refresh_locked();
        return list_locked(false);
    }

    std::optional<Device> default_output_device() override {
        std::lock_guard guard(lock_);
        refresh_locked();
        return default_locked(true);
    }
    std::optional<Device> default_input_device() override {
        std::lock_guard guard(lock_);
        refresh_locked();
        return default_locked(false);
    }

    // Renewed once for all three answers: each renewal with no stream open
    // starts the library afresh, a few hundred milliseconds with a sound
    // server.
    DeviceScan scan_devices() override {
        std::lock_guard guard(lock_);
        refresh_locked();
        DeviceScan scan;
        scan.outputs = list_locked(true);
        scan.inputs = list_locked(false);
        scan.default_output = default_locked(true);
        return scan;
    }

    Result<StreamConfig> default_output_config(const Device& device) override {
        return default_config(device, true);
    }
    Result<StreamConfig> default_input_config(const Device& device) override {
        return default_config(device, false);
    }

    Result<std::unique_ptr<Stream>> open_output(const Device& device, const StreamConfig& config,
                                                OutputCallback data, ErrorCallback error) override {
        std::lock_guard guard(lock_);
        // The stream's threads (its callback's and the sound server's
        // client's) are made while it opens and starts: in real time.
        SoundThreadsScope real_time;
        auto params = stream_parameters(device, config, true);
        if (!params) return make_error(params.error());
        auto stream = std::make_unique<PaOutputStream>(config, std::move(data), std::move(error),
                                                       &open_streams_, &lock_);
        PaStream* pa = nullptr;
        PaError err = Pa_OpenStream(&pa, nullptr, &*params, config.sample_rate,
                                    config.buffer_frames.value_or(paFramesPerBufferUnspecified),
                                    paNoFlag, &PaOutputStream::on_audio, stream.get());
        if (err != paNoError) return make_error(pa_error_text(err));
        if (auto started = stream->start(pa); !started) return make_error(started.error());
        return std::unique_ptr<Stream>(std::move(stream));
    }

    Result<std::unique_ptr<Stream>> open_input(const Device& device, const StreamConfig& config,
                                               InputCallback data, ErrorCallback error) override {
        std::lock_guard guard(lock_);
        SoundThreadsScope real_time;
        auto params = stream_parameters(device, config, false);
        if (!params) return make_error(params.error());
        auto stream = std::make_unique<PaInputStream>(config, std::move(data), std::move(error),
                                                      &open_streams_, &lock_);
        PaStream* pa = nullptr;
        PaError err = Pa_OpenStream(&pa, &*params, nullptr, config.sample_rate,
                                    config.buffer_frames.value_or(paFramesPerBufferUnspecified),
                                    paNoFlag, &PaInputStream::on_audio, stream.get());
        if (err != paNoError) return make_error(pa_error_text(err));
        if (auto started = stream->start(pa); !started) return make_error(started.error());
        return std::unique_ptr<Stream>(std::move(stream));
    }

private:
    void init_locked() {
        const PaError err = Pa_Initialize();
        initialised_ = err == paNoError;
        unread_scan_ = initialised_;
        init_error_ = initialised_ ? std::string() : pa_error_text(err);
    }

    // PortAudio reads the device list once, at initialisation. A device
    // plugged in later (or a sound server started later) shows only after
    // a fresh initialisation, which would also close every open stream; so
    // the list is renewed only while no stream of ours is open, which is
    // exactly when the program retries opening its outputs. The first list
    // after an initialisation is that initialisation's own: scanning again
    // at once (a few hundred milliseconds with a sound server) would find
    // the same devices and only delay the first sound.
    void refresh_locked() {
        if (std::exchange(unread_scan_, false)) return;
        if (open_streams_.load() != 0) return;
        if (initialised_) Pa_Terminate();
        init_locked();
        unread_scan_ = false;
    }

    Result<std::vector<Device>> list_locked(bool output) {
        if (!initialised_) return make_error(init_error_);
        const int n = Pa_GetDeviceCount();
        if (n < 0) return make_error(pa_error_text(n));
        std::vector<Device> devices;
        for (int i = 0; i < n; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || !info->name) continue;
            if ((output ? info->maxOutputChannels : info->maxInputChannels) <= 0) continue;
            devices.push_back(Device{info->name, i});
        }
        return devices;
    }

    std::optional<Device> default_locked(bool output) {
        if (!initialised_) return std::nullopt;
        const PaDeviceIndex i = output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        if (i == paNoDevice) return std::nullopt;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info || !info->name) return std::nullopt;
        return Device{info->name, i};
    }

    // The device the handle names, checked against its name in case the
    // list changed since it was handed out.
    Result<const PaDeviceInfo*> info_for(const Device& device, bool output) {
        if (!initialised_) return make_error(init_error_);
        const PaDeviceInfo* info =
            device.id >= 0 && device.id < Pa_GetDeviceCount() ? Pa_GetDeviceInfo(device.id) : nullptr;
        if (!info || !info->name || device.name != info->name)
            return make_error("The requested device is no longer available");
        if ((output ? info->maxOutputChannels : info->maxInputChannels) <= 0)
            return make_error(fmt::format("{} has no {} channels", device.name,
                                          output ? "output" : "input"));
        return info;
    }

    Result<StreamConfig> default_config(const Device& device, bool output) {
        std::lock_guard guard(lock_);
        auto info = info_for(device, output);
        if (!info) return make_error(info.error());
        StreamConfig c;
        const double rate = (*info)->defaultSampleRate;
        c.sample_rate = rate >= 1.0 ? static_cast<uint32_t>(std::lround(rate)) : 48000;
        // Sound servers report dozens of channels; stereo is what a
        // playout wants from a device that offers it.
        const int max = output ? (*info)->maxOutputChannels : (*info)->maxInputChannels;
        c.channels = static_cast<uint16_t>(std::clamp(max, 1, 2));
        c.format = SampleFormat::F32;
        return c;
    }

    Result<PaStreamParameters> stream_parameters(const Device& device, const StreamConfig& config,
                                                 bool output) {
        auto info = info_for(device, output);
        if (!info) return make_error(info.error());
        PaStreamParameters p{};
        p.device = device.id;
        p.channelCount = config.channels;
        p.sampleFormat = paFloat32;
        // A fixed buffer needs room for two of its blocks; otherwise ask
        // for the device's safe latency, since a playout values no dropouts
        // over a few milliseconds.
        double latency = output ? (*info)->defaultHighOutputLatency : (*info)->defaultHighInputLatency;
        if (config.buffer_frames && config.sample_rate > 0)
            latency = std::max(latency, 2.0 * *config.buffer_frames / config.sample_rate);
        p.suggestedLatency = latency;
        p.hostApiSpecificStreamInfo = nullptr;
        return p;
    }

    PaLock lock_;
    bool initialised_ = false;
    bool unread_scan_ = false;  // the last initialisation's device scan has not been listed yet
    std::string init_error_;
    std::atomic<int> open_streams_{0};
};

}  // namespace

std::unique_ptr<AudioSystem> make_portaudio_system() { return std::make_unique<PortAudioSystem>(); }

AudioSystem& default_audio_system() {
    // Never destroyed: streams may still be running while static objects
    // go away at exit.
    static AudioSystem* system = make_portaudio_system().release();
    return *system;
}

}  // namespace vyr::audioio

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer builds only. PulseAudio's client library, which ALSA's
// pulse plugin loads under PortAudio, hands its buffers from thread to
// thread with atomics in code that is not instrumented: the sanitizer sees
// the memory change hands but not the order, and reports the library's
// insides (never our code), which would bury a report about ours.
extern "C" const char* __tsan_default_suppressions() { return "race:libpulse\n"; }
#endif
