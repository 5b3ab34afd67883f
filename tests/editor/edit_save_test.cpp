// Saving edits: the WAV file and companion file as written, read back and
// judged by ffprobe and sox, and every refusal that protects a source.
#include "editor/edit_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/production_view.h"
#include "engine/cue_file.h"
#include "support/save_kill.h"
#include "support/temp_dir.h"
#include "util/save_recovery.h"

namespace vyr::editor {
namespace {

namespace fs = std::filesystem;

// The default rate of 1000 makes one frame one millisecond, so the marker numbers in a companion
// file can be compared with frame counts directly.
AudioEdit edit_of(std::vector<int16_t> v, uint64_t channels = 1, uint32_t rate = 1000,
                  std::optional<fs::path> source = std::nullopt) {
    const uint64_t n = v.size();
    return new_audio_edit(std::move(source), "take", engine::SharedArray<int16_t>::copy_of(v), n, channels, rate);
}

struct Wav {
    std::string header;
    std::vector<int16_t> samples;
};

// Everything up to and including the four size bytes after "data" is the header, and all that
// follows is read as samples, so stray bytes at the end would show up in the sample count. Without
// a "data" mark the result is empty, which fails the callers' size checks. The copy takes the
// bytes in the machine's own order and so expects a little-endian host.
Wav read_wav(const fs::path& p) {
    const std::string bytes = test::slurp(p);
    Wav w;
    const size_t data = bytes.find("data");
    if (data == std::string::npos) return w;
    w.header = bytes.substr(0, data + 8);
    w.samples.resize((bytes.size() - data - 8) / 2);
    std::memcpy(w.samples.data(), bytes.data() + data + 8, w.samples.size() * 2);
    return w;
}

// What an outside tool prints, run with a fixed argument list.
std::string tool_output(const std::string& command) {
    std::string out;
    // The exit status is not looked at: a tool that is absent or fails gives no usable text, and
    // the caller's check on the output fails instead.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(EditSave, WritesHeaderSamplesAndCompanion) {
    test::TempDir dir;
    std::vector<int16_t> v;
    // The left channel holds the frame number and the right its negative, so each written sample
    // tells which source frame and channel it came from.
    for (int f = 0; f < 1000; ++f) {
        v.push_back(int16_t(f));
        v.push_back(int16_t(-f));
    }
    AudioEdit e = edit_of(v, 2, 1000);
    e.title = "Band";
    e.opening = "Q";
    e.ending = "F";
    // The trim and the zone leave 100 to 200 and 300 to 1000, which is 800 frames.
    e.trim_start = 100;
    e.exclude_zones = {{200, 300}};
    e.start_marker = 600;  // 400 kept frames before it
    // 100 frames of the first segment and 699 of the second come before it, so it is written as
    // 799.
    e.segue_marker = 999;
    e.dirty = true;
    auto saved = save_audio_edit(e, dir / "out.wav");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, dir / "out.wav");
    EXPECT_FALSE(e.dirty);
    // The sound is built under a ".part" name first, and a finished save must not leave that
    // behind.
    EXPECT_FALSE(fs::exists(dir / "out.wav.part"));

    const Wav w = read_wav(dir / "out.wav");
    ASSERT_EQ(w.header.size(), 44u);
    // 800 frames of two 16-bit samples are 3200 bytes.
    EXPECT_EQ(w.header, wav_header(2, 1000, 800 * 4));
    ASSERT_EQ(w.samples.size(), 1600u);
    EXPECT_EQ(w.samples[0], 100);
    EXPECT_EQ(w.samples[1], -100);
    // Sample 200 is the left channel of written frame 100, the first one after the cut.
    EXPECT_EQ(w.samples[200], 300);  // after the removed zone

    // File Length is the whole WAV file, 44 header bytes and 3200 of data. Markers count kept
    // frames only, and the intro marker, which was not set, gets no line.
    EXPECT_EQ(test::slurp(dir / "out.VYR"),
              "[INFO]\r\nFile Length=3244\r\nArtist=Band\r\nOpening=Q\r\nEnding=F\r\n\r\n"
              "[MARKERS]\r\nAuto Start Point=400\r\nAuto Out Point=799\r\n");

    // Outside judges.
    const std::string probe = tool_output("ffprobe -v error -show_entries stream=sample_rate,channels,codec_name "
                                          "-of default=nw=1 '" + (dir / "out.wav").string() + "'");
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=1000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    // sox counts samples per channel, so this is the number of frames.
    EXPECT_EQ(tool_output("sox --i -s '" + (dir / "out.wav").string() + "'"), "800\n");
}

TEST(EditSave, ExtensibleHeaderAboveTwoChannels) {
    test::TempDir dir;
    AudioEdit e = edit_of(std::vector<int16_t>(6 * 50, 1000), 6, 48000);
    ASSERT_TRUE(save_audio_edit(e, dir / "six.wav"));
    const Wav w = read_wav(dir / "six.wav");
    // The extensible format block has 40 bytes where the plain one has 16, which turns the 44-byte
    // header into 68.
    ASSERT_EQ(w.header.size(), 68u);
    EXPECT_EQ(w.samples.size(), 300u);
    EXPECT_NE(tool_output("ffprobe -v error -show_entries stream=channels -of default=nw=1 '" +
                          (dir / "six.wav").string() + "'").find("channels=6"),
              std::string::npos);
}

TEST(EditSave, FadesGainAndLimits) {
    test::TempDir dir;
    AudioEdit e = edit_of(std::vector<int16_t>(10, 30000));
    e.fade_in_frames = 3;
    e.fade_out_frames = 3;
    ASSERT_TRUE(save_audio_edit(e, dir / "f.wav"));
    // Fading in, frame i is scaled by i/3 and starts at silence. Fading out, the factor is the
    // number of frames left over 3, so the last frame still sounds at 1/3 and frame 7 is at full
    // level.
    const std::vector<int16_t> expect{0, 10000, 20000, 30000, 30000, 30000, 30000, 30000, 20000, 10000};
    EXPECT_EQ(read_wav(dir / "f.wav").samples, expect);

    AudioEdit loud = edit_of({30000, -30000, -30001, 1});
    // 6 dB is a factor of about 1.995. The large values are held at the 16-bit limits instead of
    // wrapping round, and 1 becomes 1.995, cut to 1.
    loud.gain_db = 6.0f;
    ASSERT_TRUE(save_audio_edit(loud, dir / "g.wav"));
    EXPECT_EQ(read_wav(dir / "g.wav").samples, (std::vector<int16_t>{32767, -32768, -32768, 1}));

    // Truncated toward zero: -30001 x 2/3 = -20000.67 is written -20000.
    AudioEdit t = edit_of({0, 0, -30001, 0, 0});
    t.fade_in_frames = 3;
    ASSERT_TRUE(save_audio_edit(t, dir / "t.wav"));
    EXPECT_EQ(read_wav(dir / "t.wav").samples[2], -20000);

    AudioEdit long_fades = edit_of({100, 100});
    long_fades.fade_in_frames = 50;
    long_fades.fade_out_frames = 50;
    ASSERT_TRUE(save_audio_edit(long_fades, dir / "l.wav"));
    // Where the fades overlap their factors multiply: frame 1 is at 1/2 of each, so 100 becomes
    // 25.
    EXPECT_EQ(read_wav(dir / "l.wav").samples, (std::vector<int16_t>{0, 25}));  // both fades cut to 2 frames
}

TEST(EditSave, CompanionMergeKeepsForeignLinesAndDropsUnheardMarkers) {
    test::TempDir dir;
    const auto src = dir.write("Song.mp3", "x");
    // This file is the base of the one written for the edit. Its out point stands in capitals
    // under a section of its own, to show that an old marker is found and removed wherever it is
    // and however it is spelt.
    dir.write("Song.VYR", "[INFO]\r\nDuck=-6\r\n[Other]\r\nAUTO OUT POINT=1234\r\nX-Key=keep me\r\n");
    AudioEdit e = edit_of(std::vector<int16_t>(1000, 5), 1, 1000, src);
    e.title = "T";
    // No kept frames come before it, so its offset is 0, and the file gets a 1 instead.
    e.start_marker = e.trim_start;  // the very first kept frame
    e.segue_marker = 500;
    // 800 frames of 2 bytes remain, which with the 44-byte header gives the File Length of 1644. A
    // marker inside the zone has no kept offset, so it gets no line, and the source's 1234 must
    // not remain in its place.
    e.exclude_zones = {{400, 600}};  // the segue marker is cut away
    e.extra_entries = {{"INFO", "Voice Track", "yes"}};
    ASSERT_TRUE(save_audio_edit(e, dir / "Song (edit).wav"));
    const std::string text = test::slurp(dir / "Song (edit).VYR");
    EXPECT_EQ(text,
              "[INFO]\r\nDuck=-6\r\nFile Length=1644\r\nArtist=T\r\nVoice Track=yes\r\n\r\n"
              "[Other]\r\nX-Key=keep me\r\n\r\n[MARKERS]\r\nAuto Start Point=1\r\n");
    // The marker on the first frame survives a read back.
    const auto cue = engine::read_companion_cues(dir / "Song (edit).wav");
    ASSERT_TRUE(cue);
    EXPECT_TRUE(cue->auto_start_point);
    // The old out point would describe the uncut source, so its absence matters as much as the
    // start point's presence.
    EXPECT_FALSE(cue->auto_out_point);
}

TEST(EditSave, RefusesToTouchTheSourceOrItsCues) {
    test::TempDir dir;
    const auto src = dir.write("a/Song.wav", "original");
    dir.write("a/Song.VYR", "[MARKERS]\r\nIntro=5\r\n");
    const auto mp3 = dir.write("a/Tune.mp3", "mp3");
    const std::string tune_cues = "[INFO]\r\nArtist=Keep\r\n";
    dir.write("a/Tune.VYR", tune_cues);
    // A link under another name still leads to the source, so comparing the names alone would let
    // the save overwrite it.
    fs::create_symlink(src, dir / "link.wav");

    const std::string own = "Save to a new file: the original is kept as it is";
    // Five ways to write one file: as it is, with a doubled slash, through "..", through the link,
    // and with a backslash before the name. Each must be recognised before anything is written.
    const std::vector<fs::path> same = {
        src, dir / "a//Song.wav", dir / "a/../a/Song.wav", dir / "link.wav",
        fs::path((dir / "a").string() + "\\Song.wav"),
    };
    for (const auto& target : same) {
        AudioEdit e = edit_of(std::vector<int16_t>(10, 1), 1, 1000, src);
        auto r = save_audio_edit(e, target);
        ASSERT_FALSE(r) << target;
        EXPECT_EQ(r.error(), own) << target;
    }
    EXPECT_EQ(test::slurp(src), "original");

    // Saving Tune.mp3's edit as Tune.wav would rewrite Tune.VYR, which
    // the untouched mp3 plays with.
    AudioEdit tune = edit_of(std::vector<int16_t>(10, 1), 1, 1000, mp3);
    // No Tune.wav exists, so the sound's own name is free and the refusal rests on the companion
    // file alone.
    auto r = save_audio_edit(tune, dir / "a/Tune.wav");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Tune.VYR"), std::string::npos) << r.error();
    EXPECT_EQ(test::slurp(dir / "a/Tune.VYR"), tune_cues);
    // The refusal comes before the sound is put in place, so no new file appears beside the mp3.
    EXPECT_FALSE(fs::exists(dir / "a/Tune.wav"));
}

// The sound goes under the name it is given, whatever the extension says
// (the data is WAV all the same), its cues beside it; only a cue file's own
// name is refused, as the sound and its cues would share it.
TEST(EditSave, TheSoundIsWrittenUnderTheNameGiven) {
    test::TempDir dir;
    // The cue file's name replaces the last extension only, so "my.song.wav" leads to
    // "my.song.VYR"; a name without an extension simply gets one.
    const std::pair<const char*, const char*> cases[] = {
        {"Take", "Take.VYR"},
        {"take1.mp3", "take1.VYR"},
        {"my.song.wav", "my.song.VYR"},
        {"LOUD.WAV", "LOUD.VYR"},
    };
    for (const auto& [given, cues] : cases) {
        AudioEdit e = edit_of(std::vector<int16_t>(10, 1));
        auto r = save_audio_edit(e, dir / given);
        ASSERT_TRUE(r) << given << ": " << r.error();
        EXPECT_EQ(*r, dir / given);
        EXPECT_EQ(read_wav(dir / given).samples.size(), 10u) << given;
        EXPECT_EQ(test::slurp(dir / cues).substr(0, 6), "[INFO]") << given;
    }
    // The sound must not also turn up under a name with ".wav" added.
    EXPECT_FALSE(fs::exists(dir / "Take.wav"));
    EXPECT_FALSE(fs::exists(dir / "take1.wav"));

    // Both letter cases are refused, although cues are written with the capital extension.
    for (const char* own_cues : {"x.VYR", "x.vyr"}) {
        AudioEdit e = edit_of(std::vector<int16_t>(10, 1));
        e.dirty = true;
        auto r = save_audio_edit(e, dir / own_cues);
        ASSERT_FALSE(r) << own_cues;
        EXPECT_EQ(r.error(), "Save to another name: " + (dir / own_cues).string() + " would be its own cue file");
        EXPECT_TRUE(e.dirty);
        EXPECT_FALSE(fs::exists(dir / own_cues));
    }
}

// What a save would replace that nobody agreed to: the dialog asked only
// about the name chosen, so a ".wav" added to it, or a cue file belonging
// to another sound of the same name, has to be asked about.
TEST(EditSave, FilesReplacedUnasked) {
    // One row for each situation: the files already there, the name to be written, the name a
    // dialog confirmed, and those of the present files the user still has to be asked about.
    struct Case {
        const char* what;
        std::vector<const char*> present;
        const char* target;
        const char* confirmed;  // the dialog's name; null: no dialog
        std::vector<const char*> unasked;
    };
    // Confirming a name covers the sound only if it is exactly the target: "a" does not cover
    // "a.wav". It covers the cues only if that sound already exists, since they then belong to the
    // file being replaced. Cues beside a missing sound, or beside "a.wav" when the target is
    // "a.mp3", may be another sound's and are reported.
    const Case cases[] = {
        {"a new name", {}, "a.wav", "a.wav", {}},
        {"the file the dialog asked about", {"a.wav"}, "a.wav", "a.wav", {}},
        {"its cues go with it", {"a.wav", "a.VYR"}, "a.wav", "a.wav", {}},
        {"the .wav added to a bare name", {"a.wav"}, "a.wav", "a", {"a.wav"}},
        {"both, for a bare name", {"a.wav", "a.VYR"}, "a.wav", "a", {"a.wav", "a.VYR"}},
        {"another sound's cues beside a new name", {"a.wav", "a.VYR"}, "a.mp3", "a.mp3", {"a.VYR"}},
        {"cues left beside no sound", {"a.VYR"}, "a.wav", "a.wav", {"a.VYR"}},
        {"no dialog: the sound", {"a.wav"}, "a.wav", nullptr, {"a.wav"}},
        {"no dialog: the cues", {"a.VYR"}, "a.wav", nullptr, {"a.VYR"}},
        {"no dialog, nothing there", {"b.wav"}, "a.wav", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        for (const char* name : c.present) dir.write(name, "old");
        std::vector<fs::path> expected;
        for (const char* name : c.unasked) expected.push_back(dir / name);
        const auto confirmed = c.confirmed ? std::optional<fs::path>(dir / c.confirmed) : std::nullopt;
        // The order counts too: the sound comes first, then its cues.
        EXPECT_EQ(files_replaced_unasked(dir / c.target, confirmed), expected);
    }
    // A dangling link is something there all the same.
    test::TempDir dir;
    // A check that follows links would find nothing here and miss that the save replaces the link
    // itself.
    fs::create_symlink(dir / "nowhere", dir / "l.wav");
    EXPECT_EQ(files_replaced_unasked(dir / "l.wav", std::nullopt), std::vector<fs::path>{dir / "l.wav"});
}

TEST(EditSave, Failures) {
    test::TempDir dir;
    AudioEdit gone = edit_of(std::vector<int16_t>(100, 1));
    // The zone covers all 100 frames, so no segment is left to write.
    gone.exclude_zones = {{0, 100}};
    EXPECT_EQ(save_audio_edit(gone, dir / "g.wav").error(),
              "Nothing left to save: everything has been trimmed or removed");

    // Past 4 GiB the WAV's sizes would wrap: refused before writing.
    AudioEdit huge = new_audio_edit(std::nullopt, "huge", engine::SharedArray<int16_t>::copy_of(std::vector<int16_t>{1, 2}),
                                    uint64_t(1) << 31, 2, 44100);
    auto r = save_audio_edit(huge, dir / "huge.wav");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("4 GiB"), std::string::npos);

    AudioEdit e = edit_of(std::vector<int16_t>(10, 1));
    e.dirty = true;
    // Missing folders are not created on the way. Only the start of the message is compared, as
    // the reason after the colon is left open.
    r = save_audio_edit(e, dir / "missing/folder/x.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Can't create " + (dir / "missing/folder/x.wav").string() + ": ", 0), 0u) << r.error();

    // A companion that can't be written: the sound is not put in place
    // without its cues, and the edit stays dirty.
    fs::create_directories(dir / "c.VYR");
    // The same edit is used again: the failed save before it left it dirty, and this one must as
    // well.
    r = save_audio_edit(e, dir / "c.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Can't save " + (dir / "c.VYR").string() + ": ", 0), 0u) << r.error();
    EXPECT_FALSE(fs::exists(dir / "c.wav"));
    EXPECT_TRUE(e.dirty);

    // No failure leaves a temporary file behind.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.find(".part") == std::string::npos && name.find(".saving") == std::string::npos) << name;
    }
}

// Song.mp3 reads its cues from Song.VYR, Song.vyr or Song.Vyr (in that
// order): an edit saved as Song.wav would write Song.VYR, which the mp3
// would then take as its own, whether or not it has cues yet.
TEST(EditSave, RefusesACueFileTheSourceWouldReadInAnyLetterCase) {
    // One save of an edit of Song.mp3, with the cue file the source has beforehand and whether the
    // target's cues would collide with it.
    struct Case {
        const char* what;
        const char* source_cues;  // the source's own cue file, or none
        const char* target;
        bool refused;
    };
    // The collision depends on folder and name together, with letter case ignored: SONG.WAV is
    // refused beside Song.mp3, while the same name in a subfolder or another name in the same
    // folder is allowed.
    const Case cases[] = {
        {"upper-case cues", "Song.VYR", "Song.wav", true},
        {"lower-case cues", "Song.vyr", "Song.wav", true},
        {"mixed-case cues", "Song.Vyr", "Song.wav", true},
        {"no cues yet", nullptr, "Song.wav", true},
        {"another letter case of the name", "Song.vyr", "SONG.WAV", true},
        {"another name", "Song.vyr", "Song (edit).wav", false},
        {"another folder", "Song.vyr", "sub/Song.wav", false},
    };
    const std::string cues = "[MARKERS]\r\nAuto Out Point=1234\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto src = dir.write("Song.mp3", "mp3");
        if (c.source_cues) dir.write(c.source_cues, cues);
        fs::create_directories(dir / "sub");
        AudioEdit e = edit_of(std::vector<int16_t>(10, 1), 1, 1000, src);
        // A marker is set so that a wrongly written cue file would carry an out point, which the
        // checks at the end of the loop would see.
        e.segue_marker = 5;
        e.dirty = true;

        auto r = save_audio_edit(e, dir / c.target);
        EXPECT_EQ(!r, c.refused) << r.error();
        if (c.refused) {
            // The message names the cue file as the target spells it, so for SONG.WAV it is
            // SONG.VYR.
            const fs::path theirs = (dir / c.target).replace_extension("VYR");
            EXPECT_EQ(r.error(), "Save to another name: its cue file " + theirs.string() +
                                     " would be read as the cues of " + src.string());
            EXPECT_TRUE(e.dirty);
            EXPECT_FALSE(fs::exists(dir / c.target));
        }
        // What the untouched source plays with afterwards.
        const auto read = engine::read_companion_cues(src);
        if (c.source_cues) {
            EXPECT_EQ(test::slurp(dir / c.source_cues), cues);
            ASSERT_TRUE(read);
            // The file holds milliseconds and the reader gives seconds.
            EXPECT_EQ(read->auto_out_point, 1.234);
        } else {
            // The source had no cues before, so an out point found now could only have come from
            // the edit.
            EXPECT_FALSE(read && read->auto_out_point);
        }
    }
}

// A save over an existing sound and cue file, killed at each step: the
// next start leaves the old pair or the new pair, never one of each.
TEST(EditSave, AKillAtEveryStepLeavesTheSoundAndItsCuesOfOneSave) {
    struct Case {
        const char* step;
        bool new_pair;
    };
    // The journal is the turning point. A kill while the files are only staged leaves the old
    // pair; from the journal on, the next start can complete the renames, so the new pair is
    // expected even though neither file was renamed yet.
    const Case cases[] = {
        {"staged Take.wav", false}, {"staged Take.VYR", false}, {"journal", true},
        {"renamed Take.wav", true}, {"renamed Take.VYR", true}, {"done", true},
    };
    // A folder of its own for each run, with an old pair already saved. The data folder's path is
    // made from the temporary folder, so that member has to be declared first.
    struct Rig {
        test::TempDir dir;
        fs::path data = dir / "data";
        Rig() {
            // Writing a file creates the data folder, and the same file shows later that recovery
            // leaves other things in it alone.
            dir.write("data/settings", "");
            AudioEdit old = edit_of(std::vector<int16_t>(10, 1));
            old.title = "Old";
            if (!save_audio_edit(old, dir / "Take.wav")) ADD_FAILURE() << "no old pair";
        }
        bool save() {
            // Set before the save, so that its journal goes where the recovery below will look for
            // it.
            set_recovery_folder(data);
            AudioEdit e = edit_of(std::vector<int16_t>(30, 2));
            e.title = "New";
            return save_audio_edit(e, dir / "Take.wav").ok();
        }
        // The number of samples of the sound, and the title its cues give.
        std::pair<size_t, std::string> pair() const {
            const auto cue = engine::read_companion_cues(dir / "Take.wav");
            std::string title;
            if (cue)
                for (const auto& entry : cue->entries)
                    if (entry.key == "Artist") title = entry.value;
            return {read_wav(dir / "Take.wav").samples.size(), title};
        }
        // Folders are listed in no fixed order, so the names are sorted to allow a direct
        // comparison. Capitals sort first, which puts Take.VYR before Take.wav.
        std::vector<std::string> files() const {
            std::vector<std::string> out;
            for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
                if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), dir.path()).string());
            std::sort(out.begin(), out.end());
            return out;
        }
    };
    const std::pair<size_t, std::string> old_pair{10, "Old"}, new_pair{30, "New"};
    {
        Rig whole;
        // One run without a kill proves that the table names every step in the right order. A step
        // added to the save fails here until it gets its own row.
        const test::SaveChild child = test::run_save_child([&] { return whole.save(); });
        ASSERT_EQ(child.exit_code, 0);
        std::vector<std::string> expected;
        for (const Case& c : cases) expected.emplace_back(c.step);
        EXPECT_EQ(child.steps, expected);  // the cues are renamed last
        EXPECT_EQ(whole.pair(), new_pair);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        Rig rig;
        const test::SaveChild child = test::run_save_child([&] { return rig.save(); }, c.step);
        // If the step were never reached, the save would simply finish and the checks below would
        // prove nothing about a kill.
        ASSERT_TRUE(child.killed);
        // Does what the next start does: the interrupted save is finished while its staged files
        // are still there, and only then are leftovers cleared away.
        finish_interrupted_saves(rig.data);
        remove_stale_temporaries(rig.data, {});
        EXPECT_EQ(rig.pair(), c.new_pair ? new_pair : old_pair);
        // Besides the right pair, neither a staged file nor the journal may be left.
        EXPECT_EQ(rig.files(), (std::vector<std::string>{"Take.VYR", "Take.wav", "data/settings"}));
    }
}

TEST(EditSave, PlantedLinksAreReplacedNotFollowed) {
    test::TempDir dir;
    const auto victim = dir.write("victim.txt", "precious");
    // Links wait at both names the save is about to write, the temporary sound and the cue file.
    // Opening either one for writing in the ordinary way would follow it and overwrite the victim.
    fs::create_symlink(victim, dir / "s.wav.part");
    fs::create_symlink(victim, dir / "s.VYR");
    AudioEdit e = edit_of(std::vector<int16_t>(10, 1));
    ASSERT_TRUE(save_audio_edit(e, dir / "s.wav"));
    EXPECT_EQ(test::slurp(victim), "precious");
    // The link has to give way to a real file; an intact victim alone could also mean that the
    // cues were never written.
    EXPECT_FALSE(fs::is_symlink(dir / "s.VYR"));
}

TEST(EditSave, DefaultSavePaths) {
    test::TempDir dir;
    const auto src = dir.write("Song.mp3", "x");
    AudioEdit e = edit_of({1}, 1, 1000, src);
    EXPECT_EQ(default_save_path(e, std::nullopt), dir / "Song (edit).wav");
    dir.write("Song (edit).wav", "");
    // Numbering starts at 2, as the name without a number counts as the first.
    EXPECT_EQ(default_save_path(e, std::nullopt), dir / "Song (edit) 2.wav");
    dir.write("Song (edit) 2.wav", "");
    EXPECT_EQ(default_save_path(e, std::nullopt), dir / "Song (edit) 3.wav");
    // A cue file alone takes the name too: it belongs to another sound.
    dir.write("Song (edit) 3.VYR", "");
    EXPECT_EQ(default_save_path(e, std::nullopt), dir / "Song (edit) 4.wav");

    AudioEdit rec = edit_of({1});
    rec.display_name = "Recording 1";
    // Without a source the display name is used in the production folder. That folder does not
    // exist here, so working out the path does not depend on it.
    EXPECT_EQ(default_save_path(rec, (dir / "prod").string()), dir / "prod" / "Recording 1.wav");
    fs::create_directories(dir / "home/Documents");
    const char* old_home = std::getenv("HOME");
    // The value is copied before setenv, since changing the variable can invalidate the pointer
    // getenv gave.
    const std::string saved_home = old_home ? old_home : "";
    setenv("HOME", (dir / "home").c_str(), 1);
    unsetenv("USERPROFILE");
    // A folder of blanks counts as none, and Documents in the home folder is used. EXPECT and not
    // ASSERT matters here: a failure must still reach the next line, which puts HOME back for the
    // tests that follow.
    EXPECT_EQ(default_save_path(rec, std::string("  ")), dir / "home/Documents/Recording 1.wav");
    setenv("HOME", saved_home.c_str(), 1);
}

TEST(EditSave, SaveProductionReportsInTheStatus) {
    test::TempDir dir;
    ProductionView view = new_production_view();
    // With no edit installed the call does nothing and leaves the status unset, so it reports
    // neither success nor an error.
    save_production(view, dir / "none.wav");
    EXPECT_FALSE(view.status);

    install_edit(view, edit_of(std::vector<int16_t>(10, 1)));
    save_production(view, dir / "Take.wav");
    EXPECT_EQ(view.status, "Saved " + (dir / "Take.wav").string());
    EXPECT_FALSE(view.status_is_error);
    EXPECT_EQ(view.saved_path, dir / "Take.wav");

    // Removing all ten frames makes the next save fail. The status then turns into an error, while
    // the saved path still names the last file that was really written.
    view.edit->exclude_zones = {{0, 10}};
    save_production(view, dir / "again.wav");
    EXPECT_TRUE(view.status_is_error);
    EXPECT_EQ(view.saved_path, dir / "Take.wav");
}

}  // namespace
}  // namespace vyr::editor
