/*
 * Renders an edit to a new 16-bit PCM WAV file with a cue file beside it. Saving first refuses
 * targets that clash with the source, then streams the kept segments, with gain and fades applied,
 * through WavFile into a temporary file. That file passes to a ReplaceBatch together with the cue
 * text, which is the source's entries overlaid with the edit's values, and one commit puts both in
 * place. The path helpers decide when two names mean the same file, which existing files a save
 * would replace, and which free name to suggest.
 */
#include "editor/edit_save.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "util/safe_file.h"
#include "util/save_recovery.h"

namespace vyr::editor {

namespace fs = std::filesystem;

namespace {

// Low byte first, as RIFF requires, whatever the byte order of the machine.
void put_u16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void put_u32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(char((v >> (8 * k)) & 0xFF));
}

// Folds only A to Z, so the result doesn't depend on the locale and other bytes must match
// exactly.
bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c); };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// True for an empty string as well; merged_entries relies on that to drop entries without a value.
bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

std::string error_text(int err) { return std::generic_category().message(err); }

// The path as components, "\" taken as a separator and empty components
// (doubled separators) dropped.
std::vector<std::string> components(const fs::path& p) {
    std::string s = p.generic_string();
    std::replace(s.begin(), s.end(), '\\', '/');
    std::vector<std::string> out;
    size_t i = 0;
    // The root stays as its own component, so that "/a/b" and "a/b" differ. "/a//b" gives "/",
    // "a", "b".
    if (!s.empty() && s[0] == '/') out.emplace_back("/");
    while (i <= s.size()) {
        const size_t j = std::min(s.find('/', i), s.size());
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// A file written in one pass through an 8 KiB buffer, synced when
// finished. Removed again unless released to its new owner.
class WavFile {
public:
    // Any early return while saving ends here, which closes and deletes the partial file. After
    // release the path is empty and the file stays.
    ~WavFile() {
        if (file_) std::fclose(file_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    // Creates `path`, a fresh temporary name; the exclusive create never
    // follows a link planted there.
    Status create(const std::string& path) {
        file_ = std::fopen(path.c_str(), "wbx");
        if (!file_) return make_error(error_text(errno));
        // Stored only once the create has succeeded, so a file that already had this name is never
        // deleted by the destructor.
        path_ = path;
        return {};
    }
    // Data goes to the file only when the buffer is full: 10000 bytes into an empty buffer write
    // 8192 and leave 1808 for later. After a false result the caller must stop, since the buffer
    // is still full and has no room to take more.
    bool write(const void* data, size_t n) {
        const auto* p = static_cast<const char*>(data);
        while (n > 0) {
            const size_t take = std::min(n, sizeof(buffer_) - used_);
            std::memcpy(buffer_ + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
            if (used_ == sizeof(buffer_) && !flush()) return false;
        }
        return true;
    }
    bool flush() {
        if (used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_) {
            // Kept in a field because later calls may change errno before last_error is asked. EIO
            // stands in when the short write set no code.
            error_ = errno ? errno : EIO;
            return false;
        }
        used_ = 0;
        return true;
    }
    // Everything written is on the disk before the file is renamed: after
    // a power cut the new name never holds an empty or partial sound.
    Status finish() {
        // The order matters: our buffer goes to stdio, stdio to the kernel, the kernel to the
        // disk. Syncing earlier would miss bytes still held in memory.
        if (!flush() || std::fflush(file_) != 0) return make_error(error_text(error_ ? error_ : errno));
        if (::fsync(::fileno(file_)) != 0) return make_error(error_text(errno));
        const int rc = std::fclose(file_);
        // Cleared before the result is checked: fclose gives up the stream even when it fails, and
        // the destructor must not close it twice.
        file_ = nullptr;
        if (rc != 0) return make_error(error_text(errno));
        return {};
    }
    std::string last_error() const { return error_text(error_ ? error_ : EIO); }
    // The finished file now belongs to someone else (the batch that
    // renames it).
    std::string release() { return std::exchange(path_, std::string()); }

private:
    std::FILE* file_ = nullptr;
    // Not empty exactly while this object has to delete the file.
    std::string path_;
    char buffer_[8192];
    size_t used_ = 0;
    int error_ = 0;
};

// Whole milliseconds of a frame offset, halves away from zero.
std::string millis_text(uint64_t offset, uint32_t rate) {
    // At 44100 Hz, offset 66150 gives 1500. Offset 22 is 0.499 ms and rounds to 0, which the next
    // step raises to 1.
    const double ms = std::round(double(offset) / double(rate) * 1000.0);
    // The reader takes 0 as "no marker": a marker on the very first kept
    // frame is written as the smallest time it keeps.
    return fmt::format("{}", std::max<uint64_t>(uint64_t(ms), 1));
}

// The same folder entry when names are compared without regard to ASCII
// case: where the file system ignores case the two are one file, and where
// it doesn't, the cue reader still tries every case of the extension.
bool same_name_any_case(const fs::path& a, const fs::path& b) {
    if (!iequals_ascii(a.filename().string(), b.filename().string())) return false;
    // A bare file name has an empty parent, which stands for the current folder, so "a.VYR" and
    // "./a.vyr" match.
    const fs::path fa = a.has_parent_path() ? a.parent_path() : fs::path(".");
    const fs::path fb = b.has_parent_path() ? b.parent_path() : fs::path(".");
    return same_file(fa, fb);
}

// The cue file the source reads, if `companion` would be it (whether or
// not it exists yet).
std::optional<fs::path> source_companion_at(const AudioEdit& edit, const fs::path& companion) {
    // The path the cues were really read from is tried first, as it may differ from the one
    // derived from the sound's name.
    if (edit.source_cue && !edit.source_cue->companion_path.empty() &&
        same_name_any_case(edit.source_cue->companion_path, companion))
        return edit.source_cue->companion_path;
    if (edit.source_path && same_name_any_case(companion_path_of(*edit.source_path), companion))
        return companion_path_of(*edit.source_path);
    return std::nullopt;
}

std::vector<playlist::CompanionEntry> merged_entries(const std::vector<playlist::CompanionEntry>& source_entries,
                                                     const std::vector<NewCompanionValue>& new_values) {
    std::vector<playlist::CompanionEntry> entries = source_entries;
    for (const auto& v : new_values) {
        // Matches on the key alone, whatever its section. An existing entry keeps its place,
        // section and spelling and takes the new value: "artist=A" with a new "Artist" of B
        // becomes "artist=B".
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const playlist::CompanionEntry& e) { return iequals_ascii(e.key, v.key); });
        if (it != entries.end()) {
            it->value = v.value;
        } else {
            entries.push_back({v.section, v.key, v.value});
        }
    }
    // Runs after the merge, so an empty new value deletes the source's entry. This is how a
    // cleared marker disappears from the saved cues.
    std::erase_if(entries, [](const playlist::CompanionEntry& e) { return blank(e.value); });
    return entries;
}

}  // namespace

// More than two channels need the extensible format, whose fmt chunk holds 40 bytes instead of 16:
// 12 + 48 + 8 makes 68, against 12 + 24 + 8 for 44. The caller must make sure that the header and
// data sizes fit in 32 bits.
std::string wav_header(uint64_t channels, uint32_t rate, uint32_t data_bytes) {
    const bool extensible = channels > 2;
    const uint32_t header = extensible ? 68 : 44;
    std::string h;
    h.reserve(header);
    h += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 1000 data bytes in stereo give 1036.
    put_u32(h, header - 8 + data_bytes);
    h += "WAVEfmt ";
    put_u32(h, extensible ? 40 : 16);
    put_u16(h, extensible ? 0xFFFE : 1);
    put_u16(h, uint16_t(channels));
    put_u32(h, rate);
    put_u32(h, uint32_t(rate * 2 * channels));
    put_u16(h, uint16_t(2 * channels));
    put_u16(h, 16);
    if (extensible) {
        // Size of the extension that follows: valid bits (2), channel mask (4) and format GUID
        // (16).
        put_u16(h, 22);
        put_u16(h, 16);
        // One mask bit per channel, from the lowest up, so 6 channels give 63. The standard names
        // 18 speaker positions, so further channels get no bit.
        const uint64_t bits = std::min<uint64_t>(channels, 18);
        put_u32(h, uint32_t((uint64_t(1) << bits) - 1));
        static const unsigned char kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                   0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        h.append(reinterpret_cast<const char*>(kPcmGuid), 16);
    }
    h += "data";
    put_u32(h, data_bytes);
    return h;
}

// The extension is replaced, not appended, so "song.wav" and "song.mp3" in one folder share
// "song.VYR". The checks before saving exist because of this.
fs::path companion_path_of(const fs::path& audio) {
    fs::path p = audio;
    p.replace_extension("VYR");
    return p;
}

namespace {

// Something is there under this name, a dangling link included.
bool taken(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

std::vector<fs::path> files_replaced_unasked(const fs::path& target, const std::optional<fs::path>& confirmed) {
    std::vector<fs::path> out;
    const bool sound_there = taken(target);
    const bool agreed = confirmed && same_file(*confirmed, target);
    if (sound_there && !agreed) out.push_back(target);
    const fs::path cues = companion_path_of(target);
    // Agreeing to replace a sound covers its cue file too, but only if that sound exists. A cue
    // file standing alone is listed even when the target was confirmed.
    if (taken(cues) && !(sound_there && agreed)) out.push_back(cues);
    return out;
}

bool same_file(const fs::path& a, const fs::path& b) {
    // Equal spelling settles it without touching the disk. Two existing files are then compared by
    // identity, which sees through links, and an error there counts as different. If either is
    // missing, the resolved paths are compared, so "x/../new.wav" equals "new.wav" when x doesn't
    // exist.
    if (components(a) == components(b)) return true;
    std::error_code ea, eb;
    if (fs::exists(a, ea) && fs::exists(b, eb)) {
        std::error_code ec;
        const bool same = fs::equivalent(a, b, ec);
        return !ec && same;
    }
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    return !ea && !eb && ca == cb;
}

std::string companion_text(const std::vector<playlist::CompanionEntry>& entries) {
    // Sections keep the order of their first appearance. Entries in sections A, B, A come out as
    // both A entries under one heading, then B.
    std::vector<std::string> sections;
    for (const auto& e : entries) {
        if (std::find(sections.begin(), sections.end(), e.section) == sections.end()) {
            sections.push_back(e.section);
        }
    }
    std::string out;
    bool first = true;
    for (const auto& section : sections) {
        if (!first) out += "\r\n";
        first = false;
        if (!section.empty()) out += fmt::format("[{}]\r\n", section);
        for (const auto& e : entries) {
            if (e.section == section) out += fmt::format("{}={}\r\n", e.key, e.value);
        }
    }
    return out;
}

Status write_companion_file(const fs::path& path, const std::vector<playlist::CompanionEntry>& source_entries,
                            const std::vector<NewCompanionValue>& new_values) {
    return replace_file(path, companion_text(merged_entries(source_entries, new_values)), "saving");
}

// The refusals all come before the temporary file is created, so a rejected target leaves the disk
// unchanged.
Result<fs::path> write_audio_edit(const AudioEdit& edit, const fs::path& target) {
    if (iequals_ascii(target.extension().string(), ".vyr")) {
        return make_error(fmt::format("Save to another name: {} would be its own cue file", target.string()));
    }
    if (edit.source_path && same_file(*edit.source_path, target)) {
        return make_error("Save to a new file: the original is kept as it is");
    }
    const fs::path companion = companion_path_of(target);
    // Saving an edit of "song.mp3" as "song.wav" in the same folder would put the new cues where
    // the original finds its own, and so change how the original plays.
    if (auto theirs = source_companion_at(edit, companion)) {
        return make_error(fmt::format("Save to another name: its cue file {} would be read as the cues of {}",
                                      companion.string(), edit.source_path ? edit.source_path->string()
                                                                           : theirs->string()));
    }
    const auto segments = kept_segments(edit);
    const uint64_t total = kept_total(segments);
    if (total == 0) return make_error("Nothing left to save: everything has been trimmed or removed");
    const uint64_t channels = edit.channels;
    const uint64_t header_bytes = channels > 2 ? 68 : 44;
    const uint64_t data_bytes = total * channels * 2;
    // Dividing back reveals a product that wrapped around 64 bits. The second test keeps the RIFF
    // size within its 32-bit field and makes the later casts to uint32_t lossless. In stereo the
    // limit is 1073741814 frames.
    if (data_bytes / (channels * 2) != total || header_bytes - 8 + data_bytes > 0xFFFFFFFFull) {
        return make_error(fmt::format("Can't save {}: the edit is longer than a WAV file can hold (4 GiB)",
                                      target.string()));
    }
    // Fades are counted in frames of the result, so neither can be longer than what is left.
    const uint64_t fi = std::min(total, edit.fade_in_frames);
    const uint64_t fo = std::min(total, edit.fade_out_frames);
    const float g = std::pow(10.0f, edit.gain_db / 20.0f);

    WavFile file;
    if (auto created = file.create(temporary_path(target, "part")); !created) {
        return make_error(fmt::format("Can't create {}: {}", target.string(), created.error()));
    }
    const std::string header = wav_header(channels, edit.sample_rate, uint32_t(data_bytes));
    if (!file.write(header.data(), header.size())) return make_error(file.last_error());

    const int16_t* src = edit.samples.data();
    const uint64_t available = edit.samples.size();
    // Holds a whole number of frames, so the test for a full block is met exactly and a frame is
    // never split.
    std::vector<int16_t> block(4096 * channels);
    uint64_t i = 0;
    size_t used = 0;
    for (const auto& [s, e] : segments) {
        for (uint64_t f = s; f < e; ++f, ++i) {
            // i counts output frames across all segments, so a fade runs on smoothly over a
            // removed zone. A fade-in of 4 frames scales by 0, 0.25, 0.5 and 0.75, then full gain.
            float G = (fi > 0 && i < fi) ? float(i) / float(fi) * g : g;
            // With 10 frames and a fade-out of 4, frames 7, 8 and 9 are scaled by 3/4, 2/4 and
            // 1/4. Where both fades overlap, the factors multiply.
            if (fo > 0 && i + fo > total) G = G * (float(total - i) / float(fo));
            for (uint64_t c = 0; c < channels; ++c) {
                const uint64_t at = f * channels + c;
                // Frames past the end of the array become silence, so the data stays as long as
                // the header says.
                const float v = at < available ? float(src[at]) * G : 0.0f;
                // Clamped first because converting a float outside the range of int16_t is
                // undefined. The conversion drops the fraction.
                block[used++] = int16_t(std::clamp(v, -32768.0f, 32767.0f));
            }
            if (used == block.size()) {
                if (!file.write(block.data(), used * 2)) return make_error(file.last_error());
                used = 0;
            }
        }
    }
    if (used > 0 && !file.write(block.data(), used * 2)) return make_error(file.last_error());
    if (auto done = file.finish(); !done) {
        return make_error(fmt::format("Can't finish {}: {}", target.string(), done.error()));
    }

    // The sound and its cues replace the old pair together: both are
    // written first, then renamed from one journal, the cue file last, so
    // a kill never leaves the new sound with the old cues (the next start
    // finishes the renames).
    ReplaceBatch batch;
    // From here WavFile no longer deletes the file. The name is kept because the size is read
    // through it below.
    const std::string part = file.release();
    batch.adopt(target, part);
    // Measured before the commit renames the file away. It includes the header: 1000 stereo frames
    // give 4044.
    const uint64_t length = [&] {
        struct stat st {};
        return ::stat(part.c_str(), &st) == 0 ? uint64_t(st.st_size) : uint64_t(0);
    }();
    // Markers move from source frames to time in the result: at 44100 Hz with the first second
    // trimmed, frame 88200 becomes 1000 ms. A marker that is unset or in a removed part gives an
    // empty value, which also removes the source's entry.
    auto marker_value = [&](const std::optional<uint64_t>& m) -> std::string {
        if (!m) return "";
        const auto offset = kept_offset(segments, *m);
        return offset ? millis_text(*offset, edit.sample_rate) : "";
    };
    std::vector<NewCompanionValue> values{
        {"INFO", "File Length", fmt::format("{}", length)},
        {"INFO", "Artist", edit.title},
        {"INFO", "Opening", edit.opening},
        {"INFO", "Ending", edit.ending},
        {"MARKERS", "Auto Start Point", marker_value(edit.start_marker)},
        {"MARKERS", "Auto Out Point", marker_value(edit.segue_marker)},
        {"MARKERS", "Intro", marker_value(edit.intro_marker)},
    };
    // Appended last, so an extra entry wins over a value above with the same key.
    values.insert(values.end(), edit.extra_entries.begin(), edit.extra_entries.end());
    const std::vector<playlist::CompanionEntry> none;
    const auto& source_entries = edit.source_cue ? edit.source_cue->entries : none;
    if (Status staged = batch.stage(companion, companion_text(merged_entries(source_entries, values)), "saving");
        !staged) {
        return make_error(staged.error());
    }
    const ReplaceBatch::Commit commit = batch.commit();
    if (!commit.error.empty()) return make_error(commit.error);
    return target;
}

Result<fs::path> save_audio_edit(AudioEdit& edit, const fs::path& target) {
    auto saved = write_audio_edit(edit, target);
    // A failed save leaves the flag alone, so the edit still counts as unsaved.
    if (saved) edit.dirty = false;
    return saved;
}

fs::path default_save_path(const AudioEdit& edit, const std::optional<std::string>& folder) {
    fs::path dir;
    std::string base;
    // With a source, the folder argument is ignored and "song.mp3" suggests "song (edit).wav"
    // beside it. Otherwise the given folder is used, then Documents, then the home folder; without
    // any of these the path is relative.
    if (edit.source_path) {
        dir = edit.source_path->parent_path();
        base = fmt::format("{} (edit)", edit.source_path->stem().string());
    } else {
        base = edit.display_name;
        if (folder && !blank(*folder)) {
            dir = *folder;
        } else {
            const char* home = std::getenv("USERPROFILE");
            if (!home || !*home) home = std::getenv("HOME");
            if (home && *home) {
                std::error_code ec;
                const fs::path docs = fs::path(home) / "Documents";
                dir = fs::is_directory(docs, ec) ? docs : fs::path(home);
            }
        }
    }
    fs::path candidate = dir / (base + ".wav");
    // Nothing is confirmed yet, so a leftover cue file alone also makes a name count as used.
    // Numbering starts at 2: "song (edit) 2.wav".
    const auto in_use = [](const fs::path& p) { return !files_replaced_unasked(p, std::nullopt).empty(); };
    for (int n = 2; in_use(candidate); ++n) candidate = dir / fmt::format("{} {}.wav", base, n);
    return candidate;
}

}  // namespace vyr::editor
