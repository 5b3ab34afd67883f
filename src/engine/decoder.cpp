// Whole-file decoding with FFmpeg.
//
// Sections:
//   1. DecodedAudioBuilder: the one pass over the samples
//   2. Opening a file: our own file descriptor behind FFmpeg's I/O
//   3. Turning decoded frames into interleaved floats
//   4. decode_audio_file and check_playable
#include "engine/decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "paths/audio_locate.h"
#include "util/clock.h"

namespace vyr::engine {

// ---------------------------------------------------------------------------
// 1. DecodedAudioBuilder
// ---------------------------------------------------------------------------

namespace {
constexpr double kMeanSquareFloor = 1e-12;  // -120 dB, what digital silence gives
constexpr size_t kLevelWindowBlocks = 10;   // 100 ms of 10 ms blocks
}  // namespace

DecodedAudioBuilder::DecodedAudioBuilder(uint16_t channels, uint32_t rate, uint64_t expected_samples)
    : channels_(channels ? channels : 1), rate_(rate ? rate : 1) {
    assert(channels > 0 && rate > 0);
    uint64_t block_frames = std::max<uint64_t>(rate_ / 100, 1);
    block_samples_ = block_frames * channels_;
    carry_.reserve(channels_);
    if (expected_samples > 0) {
        // A header may lie about the length; what does not fit grows later.
        const uint64_t first = std::min(expected_samples, kMaxReserveSamples);
        store_.expect(expected_samples);
        store_.grow(first);
        mean_squares_.reserve(first / block_samples_ + 2);
        peaks_.reserve(first / block_samples_ + 2);
    }
}

DecodedAudioBuilder::~DecodedAudioBuilder() = default;

void DecodedAudioBuilder::set_frame_limit(uint64_t frames) {
    limit_ = frames > UINT64_MAX / channels_ ? UINT64_MAX : frames * channels_;
}

bool DecodedAudioBuilder::add(std::span<const float> samples) {
    const float* x = samples.data();
    size_t n = samples.size();
    if (!carry_.empty()) {
        size_t take = std::min(n, size_t(channels_) - carry_.size());
        carry_.insert(carry_.end(), x, x + take);
        x += take;
        n -= take;
        if (carry_.size() < channels_) return true;
        if (!take_frames(carry_.data(), channels_)) return false;
        carry_.clear();
    }
    // Only whole frames go through; the start of a split frame waits for
    // the rest, and is dropped if the stream ends first.
    size_t whole = n - n % channels_;
    if (!take_frames(x, whole)) return false;
    carry_.insert(carry_.end(), x + whole, x + n);
    return true;
}

bool DecodedAudioBuilder::add_s16(std::span<const int16_t> samples) {
    // A block so long that its sum of squares would not stay exact in a
    // double, or a frame split across calls: the float way, which defines
    // the result.
    if (!carry_.empty() || samples.size() % channels_ != 0 || block_samples_ > (uint64_t{1} << 22)) {
        std::vector<float> x(samples.size());
        for (size_t i = 0; i < x.size(); ++i) x[i] = float(samples[i]) * (1.0f / 32768.0f);
        return add(x);
    }
    return take_frames_s16(samples.data(), samples.size());
}

// Clips n to the frame limit, makes room for n more samples and for every
// block they can complete, and runs `pass` (the float or the 16-bit sample
// pass) over them. False when memory ran out.
template <class Sample, class Pass>
bool DecodedAudioBuilder::take(const Sample* x, uint64_t n, Pass pass) {
    if (count_ >= limit_) return true;
    n = std::min(n, limit_ - count_);
    if (n == 0) return true;
    if (count_ + n > store_.capacity() && !store_.grow(count_ + n)) return false;
    const size_t before = peaks_.size();
    const size_t room = size_t(n / block_samples_ + 1);
    mean_squares_.resize(before + room);
    peaks_.resize(before + room);
    FinishedBlocks done{mean_squares_.data() + before, peaks_.data() + before};
    const size_t first =
        pass(x, size_t(n), store_.data() + count_, block_samples_, open_block_, done, first_audible_ == UINT64_MAX);
    mean_squares_.resize(before + done.count);
    peaks_.resize(before + done.count);
    if (first != SIZE_MAX) first_audible_ = count_ + first;
    count_ += n;
    store_.wrote(count_);
    return true;
}

bool DecodedAudioBuilder::take_frames(const float* x, uint64_t n) { return take(x, n, run_sample_pass); }

bool DecodedAudioBuilder::take_frames_s16(const int16_t* x, uint64_t n) { return take(x, n, run_sample_pass_s16); }

std::optional<DecodedAudio> DecodedAudioBuilder::finish(std::string name) {
    carry_.clear();  // a partial last frame is never part of the sound
    if (count_ < channels_) return std::nullopt;
    if (open_block_.count > 0) {
        mean_squares_.push_back(open_block_.sum / double(open_block_.count));
        peaks_.push_back(std::min(open_block_.peak, 1.0f));
        open_block_ = {};
    }

    std::vector<float> level(mean_squares_.size());
    double window = 0;
    for (size_t i = 0; i < mean_squares_.size(); ++i) {
        window += mean_squares_[i];
        if (i >= kLevelWindowBlocks) window -= mean_squares_[i - kLevelWindowBlocks];
        size_t n = std::min(i + 1, kLevelWindowBlocks);
        double m = window / double(n);
        level[i] = float(10.0 * std::log10(m > kMeanSquareFloor ? m : kMeanSquareFloor));
    }

    DecodedAudio a;
    a.name = std::move(name);
    a.samples = store_.release(count_);
    a.level_envelope = SharedArray<float>::copy_of(level);
    a.peak_envelope = SharedArray<float>::copy_of(peaks_);
    a.first_audible_frame = first_audible_ == UINT64_MAX ? 0 : first_audible_ / channels_;
    a.rate = rate_;
    a.channels = channels_;
    count_ = 0;
    mean_squares_.clear();
    peaks_.clear();
    return a;
}

// ---------------------------------------------------------------------------
// 2. Opening a file
// ---------------------------------------------------------------------------

namespace {

std::string av_error_text(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

void quiet_ffmpeg() {
    // Damaged files make FFmpeg chatty on stderr; failures reach the user
    // through our own result texts instead.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The file is opened by us and handed to FFmpeg as a byte stream: FFmpeg
// never interprets the path as a URL ("concat:", "http:", ...), and the
// open failure carries the system's own error text.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// open_for_reading's answer for a FIFO, device or socket.
constexpr int kNotRegularFile = -1;

// Opens for reading; a folder counts as a failure to open ("Is a directory").
// Gives errno on failure (kNotRegularFile for anything but a file or
// folder), 0 on success. A FIFO or device is found by its status, before
// any open: opening a FIFO waits for a writer, for ever if none comes, and
// opening a device may act on it. O_NONBLOCK covers a swap in between.
int open_for_reading(const std::string& path, OpenFile& f) {
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode))
        return kNotRegularFile;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
    }
    f.fd = fd;
    return 0;
}

int read_packet(void* opaque, uint8_t* buf, int size) {
    int fd = *static_cast<int*>(opaque);
    ssize_t n;
    do {
        n = ::read(fd, buf, size_t(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    return int(n);
}

int64_t seek_file(void* opaque, int64_t offset, int whence) {
    int fd = *static_cast<int*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    off_t r = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : int64_t(r);
}

// Playlists and manifests (HLS, concat lists, MP4 references) would make
// the demuxer open further files or network addresses named inside the
// file. An audio file is decoded from its own bytes only.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Everything FFmpeg needs for one file, freed in one place.
struct Demuxer {
    OpenFile file;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;

    ~Demuxer() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&swr);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }

    // Recognises the format and opens the decoder of the best audio stream.
    // Gives an FFmpeg error code, 0 on success. `analyse` false skips
    // FFmpeg's stream analysis where the header alone gives what the
    // analysis would (see header_states_all).
    int open(const std::string& url_hint, int threads, bool analyse = true) {
        constexpr int kBufferSize = 64 * 1024;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
        if (!buffer) return AVERROR(ENOMEM);
        io = avio_alloc_context(buffer, kBufferSize, 0, &file.fd, read_packet, nullptr, seek_file);
        if (!io) {
            av_free(buffer);
            return AVERROR(ENOMEM);
        }
        format = avformat_alloc_context();
        if (!format) return AVERROR(ENOMEM);
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->io_open = refuse_nested_open;
        // Nested demuxers (concat) open their files through protocols, not
        // io_open: a whitelist naming no protocol stops those too.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "none", 0);
        // The name only helps format recognition by its extension.
        int err = avformat_open_input(&format, url_hint.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (err < 0) return err;  // avformat_open_input freed the context
        if (analyse || !header_states_all()) {
            if ((err = avformat_find_stream_info(format, nullptr)) < 0) return err;
        } else if (format->duration == AV_NOPTS_VALUE) {
            // The analysis gives the file the stream's length to the
            // microsecond; so is it given here.
            const AVStream* st = format->streams[0];
            format->duration = av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
        }
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0) return stream;
        if (!decoder) return AVERROR_DECODER_NOT_FOUND;
        AVStream* st = format->streams[stream];
        codec = avcodec_alloc_context3(decoder);
        if (!codec) return AVERROR(ENOMEM);
        if ((err = avcodec_parameters_to_context(codec, st->codecpar)) < 0) return err;
        codec->pkt_timebase = st->time_base;
        codec->thread_count = threads;
        if ((err = avcodec_open2(codec, decoder, nullptr)) < 0) return err;
        return 0;
    }

    // A plain PCM WAV file states in its header all that FFmpeg's stream
    // analysis would find: the codec, rate and channels, and (from the data
    // chunk, when the file holds all of it) the length, with at least one
    // whole frame of sound there to read. The analysis would still read and
    // probe the first 32 packets for a compressed stream hidden in the PCM,
    // which costs a scan most of its time for such a file; what it could
    // find there neither makes the file unplayable nor changes the length
    // the header states.
    bool header_states_all() const {
        if (std::strcmp(format->iformat->name, "wav") != 0 || format->nb_streams != 1) return false;
        const AVStream* st = format->streams[0];
        const AVCodecParameters* par = st->codecpar;
        const AVCodecDescriptor* codec = avcodec_descriptor_get(par->codec_id);
        if (par->codec_type != AVMEDIA_TYPE_AUDIO || !codec || std::strncmp(codec->name, "pcm_", 4) != 0) return false;
        if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || par->block_align <= 0) return false;
        if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) return false;
        const int64_t size = avio_size(format->pb);
        const int64_t at = avio_tell(format->pb);
        return size > 0 && at >= 0 && size - at >= par->block_align;
    }

    // Total duration in seconds when the file states one.
    std::optional<double> duration() const {
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            return double(format->duration) / AV_TIME_BASE;
        const AVStream* st = format->streams[stream];
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            return double(st->duration) * av_q2d(st->time_base);
        return std::nullopt;
    }

    bool is_ogg() const { return std::strcmp(format->iformat->name, "ogg") == 0; }

    // The exact length in frames where the container states it and the
    // decoders get the end wrong: AAC in MP4 keeps the padding of its last
    // packet unless the edit list's length is applied, and a short Ogg file
    // (one page of audio) has its end trimmed by one packet too many because
    // the demuxer misplaces its first packet. The last granule position is
    // the true length of an Ogg stream that starts at 0.
    std::optional<uint64_t> stated_frames(uint32_t rate) const {
        const AVStream* st = format->streams[stream];
        if (std::strstr(format->iformat->name, "mp4") == nullptr) {
            if (!is_ogg() || (st->start_time != AV_NOPTS_VALUE && st->start_time != 0)) return std::nullopt;
        }
        if (st->duration == AV_NOPTS_VALUE || st->duration <= 0) return std::nullopt;
        int64_t frames = av_rescale_q(st->duration, st->time_base, AVRational{1, int(rate)});
        return frames > 0 ? std::optional<uint64_t>(uint64_t(frames)) : std::nullopt;
    }
};

// ---------------------------------------------------------------------------
// 3. Frames to interleaved floats
// ---------------------------------------------------------------------------

// Left and right planes into one interleaved stereo buffer: most lossy
// decoders give planes, and this runs over every sample of the file.
void interleave_stereo(const float* left, const float* right, size_t n, float* out) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < n; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
}

// 16-bit samples as floats (x / 32768, exact in a float): PCM in WAV and
// FLAC decode to these, and this also runs over every sample of the file.
#if defined(__SSE2__)
inline __m128 low_s16_as_float(__m128i v) {
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), _mm_set1_ps(1.0f / 32768.0f));
}
inline __m128 high_s16_as_float(__m128i v) {
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)), _mm_set1_ps(1.0f / 32768.0f));
}
#endif

void s16_to_float(const int16_t* src, size_t n, float* out) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_ps(out + i, low_s16_as_float(v));
        _mm_storeu_ps(out + i + 4, high_s16_as_float(v));
    }
#endif
    for (; i < n; ++i) out[i] = float(src[i]) * (1.0f / 32768.0f);
}

void interleave_stereo_s16(const int16_t* left, const int16_t* right, size_t n, float* out) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        __m128i lv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        __m128 l = low_s16_as_float(lv), r = low_s16_as_float(rv);
        _mm_storeu_ps(out + 2 * i, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * i + 4, _mm_unpackhi_ps(l, r));
        l = high_s16_as_float(lv);
        r = high_s16_as_float(rv);
        _mm_storeu_ps(out + 2 * i + 8, _mm_unpacklo_ps(l, r));
        _mm_storeu_ps(out + 2 * i + 12, _mm_unpackhi_ps(l, r));
    }
#endif
    for (; i < n; ++i) {
        out[2 * i] = float(left[i]) * (1.0f / 32768.0f);
        out[2 * i + 1] = float(right[i]) * (1.0f / 32768.0f);
    }
}

// 32-bit samples as floats (x / 2^31): 24-bit FLAC decodes to these. The
// float conversion rounds the integer as the double product would, since
// a power of two only moves the exponent.
void s32_to_float(const int32_t* src, size_t n, float* out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(1.0f / 2147483648.0f);
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(out + i,
                      _mm_mul_ps(_mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i))), scale));
#endif
    for (; i < n; ++i) out[i] = float(src[i]) * (1.0f / 2147483648.0f);
}

// Gives a decoded frame's samples as interleaved floats with the sound's
// channel count, converting in `scratch` where needed.
class FrameConverter {
public:
    FrameConverter(int channels, int rate) : channels_(channels), rate_(rate) {}
    ~FrameConverter() { swr_free(&swr_); }

    // Empty span with ok=false on a conversion failure.
    std::span<const float> convert(const AVFrame* f, bool& ok) {
        ok = true;
        const int n = f->nb_samples;
        const int c = channels_;
        if (n <= 0) return {};
        if (f->ch_layout.nb_channels == c) {
            const size_t total = size_t(n) * c;
            switch (f->format) {
                case AV_SAMPLE_FMT_FLT:
                    return {reinterpret_cast<const float*>(f->extended_data[0]), total};
                case AV_SAMPLE_FMT_FLTP:
                    scratch_.resize(total);
                    if (c == 2) {
                        interleave_stereo(reinterpret_cast<const float*>(f->extended_data[0]),
                                          reinterpret_cast<const float*>(f->extended_data[1]), size_t(n),
                                          scratch_.data());
                        return scratch_;
                    }
                    for (int ch = 0; ch < c; ++ch) {
                        const float* src = reinterpret_cast<const float*>(f->extended_data[ch]);
                        float* dst = scratch_.data() + ch;
                        for (int i = 0; i < n; ++i) dst[size_t(i) * c] = src[i];
                    }
                    return scratch_;
                case AV_SAMPLE_FMT_S16:
                    scratch_.resize(total);
                    s16_to_float(reinterpret_cast<const int16_t*>(f->extended_data[0]), total, scratch_.data());
                    return scratch_;
                case AV_SAMPLE_FMT_S16P:
                    scratch_.resize(total);
                    if (c == 2) {
                        interleave_stereo_s16(reinterpret_cast<const int16_t*>(f->extended_data[0]),
                                              reinterpret_cast<const int16_t*>(f->extended_data[1]), size_t(n),
                                              scratch_.data());
                        return scratch_;
                    }
                    for (int ch = 0; ch < c; ++ch) {
                        const int16_t* src = reinterpret_cast<const int16_t*>(f->extended_data[ch]);
                        float* dst = scratch_.data() + ch;
                        for (int i = 0; i < n; ++i) dst[size_t(i) * c] = float(src[i]) * (1.0f / 32768.0f);
                    }
                    return scratch_;
                case AV_SAMPLE_FMT_S32:
                    scratch_.resize(total);
                    s32_to_float(reinterpret_cast<const int32_t*>(f->extended_data[0]), total, scratch_.data());
                    return scratch_;
                case AV_SAMPLE_FMT_S32P:
                    scratch_.resize(total);
                    for (int ch = 0; ch < c; ++ch) {
                        const int32_t* src = reinterpret_cast<const int32_t*>(f->extended_data[ch]);
                        float* dst = scratch_.data() + ch;
                        for (int i = 0; i < n; ++i)
                            dst[size_t(i) * c] = float(double(src[i]) * (1.0 / 2147483648.0));
                    }
                    return scratch_;
                default:
                    break;
            }
        }
        return convert_with_swr(f, ok);
    }

private:
    // Other sample formats, and a stream whose channel count changes midway
    // (remixed to the count the file opened with), go through libswresample.
    std::span<const float> convert_with_swr(const AVFrame* f, bool& ok) {
        if (!swr_ || f->format != in_format_ || av_channel_layout_compare(&f->ch_layout, &in_layout_) != 0 ||
            f->sample_rate != in_rate_) {
            swr_free(&swr_);
            av_channel_layout_uninit(&in_layout_);
            if (av_channel_layout_copy(&in_layout_, &f->ch_layout) < 0) return fail(ok);
            in_format_ = f->format;
            in_rate_ = f->sample_rate > 0 ? f->sample_rate : rate_;
            AVChannelLayout out_layout{};
            av_channel_layout_default(&out_layout, channels_);
            // Same rate in and out: the sound keeps the rate it opened with.
            int err = swr_alloc_set_opts2(&swr_, &out_layout, AV_SAMPLE_FMT_FLT, in_rate_, &in_layout_,
                                          AVSampleFormat(f->format), in_rate_, 0, nullptr);
            av_channel_layout_uninit(&out_layout);
            if (err < 0 || swr_init(swr_) < 0) return fail(ok);
        }
        scratch_.resize(size_t(f->nb_samples) * channels_);
        auto* out = reinterpret_cast<uint8_t*>(scratch_.data());
        int got = swr_convert(swr_, &out, f->nb_samples, const_cast<const uint8_t**>(f->extended_data),
                              f->nb_samples);
        if (got < 0) return fail(ok);
        return {scratch_.data(), size_t(got) * channels_};
    }

    std::span<const float> fail(bool& ok) {
        ok = false;
        swr_free(&swr_);
        return {};
    }

    int channels_;
    int rate_;
    std::vector<float> scratch_;
    SwrContext* swr_ = nullptr;
    AVChannelLayout in_layout_{};
    int in_format_ = -1;
    int in_rate_ = 0;
};

// Clears the end-trimming request of a packet; the frame limit from the
// stream's stated length trims the end instead.
void drop_end_padding(AVPacket* packet) {
    size_t size = 0;
    uint8_t* side = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (side && size >= 8) std::memset(side + 4, 0, 4);
}

std::string last_component(const std::string& path) {
    return paths::path_file_name(path).value_or("");
}

}  // namespace

// ---------------------------------------------------------------------------
// 4. decode_audio_file and check_playable
// ---------------------------------------------------------------------------

Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path) {
    return decode_audio_file(path, UINT64_MAX);
}

Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path, uint64_t max_bytes) {
    const std::string p = paths::locate_audio_file(path.string());
    if (Status reach = paths::check_reachable(p); !reach) return make_error(reach.error());
    quiet_ffmpeg();

    const uint64_t t0 = now_ns();
    const std::string name = last_component(p);

    Demuxer d;
    if (int e = open_for_reading(p, d.file)) {
        if (e == kNotRegularFile) return make_error(fmt::format("Not playable: {} is not a regular file", name));
        return make_error(fmt::format("Can't open {}: {}", name, std::strerror(e)));
    }
    auto decode_error = [&](std::string_view why) { return make_error(fmt::format("Can't decode {}: {}", name, why)); };

    // One decoding thread. Frame threads (FLAC) hand every frame over
    // between threads, which cost more CPU than the pass over the samples
    // saves by running beside them, and on a busy machine gained no time.
    if (int err = d.open(p, 1); err < 0) return decode_error(av_error_text(err));

    const AVCodecParameters* par = d.format->streams[d.stream]->codecpar;
    const int channels = par->ch_layout.nb_channels;
    const int rate = par->sample_rate;
    if (channels <= 0 || channels > UINT16_MAX) return decode_error("the stream has no audio channels");
    if (rate <= 0) return decode_error("the stream has no sample rate");

    uint64_t expected = 0;
    if (auto dur = d.duration(); dur && std::isfinite(*dur)) {
        // The builder caps what it makes room for up front; the claim itself
        // only guides how far ahead pages are made ready.
        double want = double(channels) * rate * *dur;
        constexpr uint64_t kAbsurd = uint64_t{1} << 40;
        expected = want >= double(kAbsurd) ? kAbsurd : uint64_t(want) + 4096;
    }
    if (max_bytes != UINT64_MAX) {
        // What the header states, before any decoding: a long file would
        // otherwise be decoded whole, taking its full size in memory, only
        // to be thrown away.
        std::optional<double> stated_samples;
        if (auto frames = d.stated_frames(uint32_t(rate)))
            stated_samples = double(*frames) * channels;
        else if (auto dur = d.duration(); dur && std::isfinite(*dur))
            stated_samples = *dur * rate * channels;
        if (stated_samples && *stated_samples * 2 > double(max_bytes))
            return make_error(fmt::format("{} is too long to hold in memory ({} MB)", name,
                                          uint64_t(*stated_samples * 2 / (1 << 20))));
    }
    DecodedAudioBuilder builder(uint16_t(channels), uint32_t(rate), expected);
    bool ogg_trim_by_length = false;
    if (auto frames = d.stated_frames(uint32_t(rate))) {
        builder.set_frame_limit(*frames);
        ogg_trim_by_length = d.is_ogg();
    }

    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (!d.packet || !d.frame) return decode_error(av_error_text(AVERROR(ENOMEM)));
    FrameConverter converter(channels, rate);

    // Takes every frame the decoder has ready. False when out of memory.
    std::string failure;
    auto drain = [&]() -> bool {
        for (;;) {
            int err = avcodec_receive_frame(d.codec, d.frame);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return true;
            if (err < 0) return true;  // a damaged frame: carry on with the next packet
            bool ok = true;
            bool added = true;
            if (d.frame->format == AV_SAMPLE_FMT_S16 && d.frame->ch_layout.nb_channels == channels) {
                // 16-bit PCM (WAV, 16-bit FLAC) goes into the samples as it
                // is, without a round trip through floats.
                const auto* x = reinterpret_cast<const int16_t*>(d.frame->extended_data[0]);
                added = builder.add_s16({x, size_t(std::max(d.frame->nb_samples, 0)) * size_t(channels)});
            } else {
                auto samples = converter.convert(d.frame, ok);
                if (ok) added = builder.add(samples);
            }
            av_frame_unref(d.frame);
            if (!ok) {
                failure = "can't convert the decoded samples";
                return false;
            }
            if (!added) {
                failure = "not enough memory";
                return false;
            }
        }
    };

    // What a damaged stream yields until the demuxer or decoder gives up is
    // the sound: read errors end the stream, undecodable packets are skipped.
    while (av_read_frame(d.format, d.packet) >= 0) {
        if (d.packet->stream_index == d.stream) {
            if (ogg_trim_by_length) drop_end_padding(d.packet);
            int err = avcodec_send_packet(d.codec, d.packet);
            av_packet_unref(d.packet);
            if (err == AVERROR(EAGAIN)) {
                // Cannot happen with drain() below, but never lose the loop.
                if (!drain()) return decode_error(failure);
                continue;
            }
        } else {
            av_packet_unref(d.packet);
        }
        if (!drain()) return decode_error(failure);
    }
    avcodec_send_packet(d.codec, nullptr);
    if (!drain()) return decode_error(failure);

    auto audio = builder.finish(name);
    if (!audio) return make_error(fmt::format("{} contains no audio", name));
    audio->decode_time = float(double(now_ns() - t0) / 1e9);
    return std::move(*audio);
}

Result<std::optional<double>> check_playable(const std::filesystem::path& path) {
    const std::string p = paths::locate_audio_file(path.string());
    if (Status reach = paths::check_reachable(p); !reach) return make_error(reach.error());
    quiet_ffmpeg();

    Demuxer d;
    if (int e = open_for_reading(p, d.file)) {
        if (e == ENOENT) return make_error("File not found");
        if (e == kNotRegularFile) return make_error("Not playable: not a regular file");
        return make_error(fmt::format("Can't open: {}", std::strerror(e)));
    }
    if (int err = d.open(p, 1, false); err < 0) return make_error(fmt::format("Not playable: {}", av_error_text(err)));
    std::optional<double> seconds;
    if (auto frames = d.stated_frames(uint32_t(std::max(d.codec->sample_rate, 1)))) {
        seconds = double(*frames) / std::max(d.codec->sample_rate, 1);
    } else if (auto dur = d.duration(); dur && std::isfinite(*dur)) {
        seconds = *dur;
    }
    return seconds;
}

}  // namespace vyr::engine
