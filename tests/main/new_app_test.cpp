// Application creation without a window: the texts it makes (graphics
// description, first status line), which argument names the playlist,
// which bold font file is used, and the state it builds with a playlist
// named on the command line.
#include "main/new_app.h"

#include "app/resume_build.h"
#include "app/resume_preload.h"
#include "resume/resume_file.h"
#include "app/ui_fonts.h"
#include "app/wait_prep.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>

#include "audioio/test_device.h"
#include "dialogs/pending_dialogs.h"
#include "main/frame_rig.h"
#include "main/imgui_host.h"
#include "main/frame_loop.h"
#include "paths/path_mapping.h"
#include "resume/crash_log.h"
#include "schedule/settings.h"
#include "support/eventually.h"
#include "support/free_port.h"
#include "support/sparse_file.h"
#include "support/temp_dir.h"

namespace vyr::app {
namespace {

using test::TempDir;

// The two bytes are the UTF-8 form of U+00B7, the middle dot, with a space on either side. As a
// std::string it also lets the expected texts below be put together with +, which two plain
// literals would not allow.
const std::string kDot = " \xC2\xB7 ";

TEST(GraphicsDescription, GpuAdapterTextsAndDriverParts) {
    struct Case {
        const char* what;
        std::string driver_name, driver_info, expected;
    };
    // A driver part that is blank after trimming vanishes together with its space: "   " and "Mesa
    // 22.3.6" give "driver Mesa 22.3.6". When both are blank, the word "driver" and the dot before
    // it go too.
    const Case cases[] = {
        {"both driver texts", "llvmpipe", "Mesa 22.3.6", "Vulkan" + kDot + "Adapter X" + kDot + "driver llvmpipe Mesa 22.3.6"},
        {"blank name, info", "   ", "Mesa 22.3.6", "Vulkan" + kDot + "Adapter X" + kDot + "driver Mesa 22.3.6"},
        {"name only, trimmed", "  radv \n", "", "Vulkan" + kDot + "Adapter X" + kDot + "driver radv"},
        {"both empty", "", "", "Vulkan" + kDot + "Adapter X"},
        {"both blank", " ", "\t", "Vulkan" + kDot + "Adapter X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window::GpuRenderState gpu;
        gpu.backend_name = "Vulkan";
        gpu.adapter_name = "Adapter X";
        gpu.driver_name = c.driver_name;
        gpu.driver_info = c.driver_info;
        // The same expected text is checked twice: here from the adapter data directly, below
        // through a creation context that points at it, so the two ways cannot drift apart.
        EXPECT_EQ(gpu_description(gpu), c.expected);
        window::CreationContext ctx;
        // The context holds a plain pointer, so gpu has to stay alive until graphics_description
        // has run.
        ctx.gpu = &gpu;
        EXPECT_EQ(graphics_description(ctx), c.expected);
    }
}

TEST(GraphicsDescription, OpenGlStringsAndNoRenderer) {
    // The renderer string comes first, then the dot, then "OpenGL " and the version string, both
    // taken over unchanged.
    EXPECT_EQ(opengl_description("llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 (Compatibility Profile) Mesa 22.3.6"),
              "llvmpipe (LLVM 15.0.6, 256 bits)" + kDot + "OpenGL 4.5 (Compatibility Profile) Mesa 22.3.6");
    // With nothing set in the context the description is empty, so callers can tell "unknown" from
    // a real text.
    window::CreationContext none;
    EXPECT_EQ(graphics_description(none), "");
}

TEST(FirstStatus, RestartNoticeWithTheOpenGlSwitchNote) {
    const std::string notice = "Restarted after a crash";
    // Spelled out by hand instead of built from the program's own constant, so a change of wording
    // shows up here. The space after \xB7 also ends the hex escape.
    const std::string switched = notice + " \xC2\xB7 graphics switched to OpenGL after a graphics crash";
    struct Case {
        const char* what;
        std::optional<std::string> notice;
        std::vector<std::string> args;
        std::string renderer;
        std::optional<std::string> expected;
    };
    // The note needs three things at once: a notice, an argument equal to "--gl-first", and a
    // renderer named exactly "OpenGL". Without a notice there is no line at all, even when the
    // other two hold.
    const Case cases[] = {
        {"gl-first on OpenGL", notice, {"vyr", "--restarted", "--gl-first"}, "OpenGL", switched},
        {"gl-first on the GPU layer", notice, {"vyr", "--restarted", "--gl-first"}, "vulkan", notice},
        {"no gl-first", notice, {"vyr", "--restarted"}, "OpenGL", notice},
        {"program path counts", notice, {"--gl-first"}, "OpenGL", switched},
        {"exact match only", notice, {"vyr", "--gl-first=1", "--GL-FIRST"}, "OpenGL", notice},
        {"renderer name exact", notice, {"vyr", "--gl-first"}, "opengl", notice},
        {"no notice, no line", std::nullopt, {"vyr", "--restarted", "--gl-first"}, "OpenGL", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(first_status_text(c.notice, c.args, c.renderer), c.expected);
    }
}

TEST(CommandLinePlaylist, FirstArgumentAfterTheProgramNotBeginningWithTwoHyphens) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    // The program path is skipped by position, then the first argument without a leading "--" is
    // taken as it stands. A single hyphen, "-x" and even the empty text therefore count as a
    // playlist name, and "b.m3u" after "-x" is not looked at.
    const Case cases[] = {
        {{"vyr"}, std::nullopt},
        {{}, std::nullopt},
        {{"vyr", "--gl", "--restarted"}, std::nullopt},
        {{"vyr", "--gl", "-"}, "-"},
        {{"vyr", "-x", "b.m3u"}, "-x"},
        {{"vyr", "--restart-wait=3", "/radio/a.m3u", "b.m3u"}, "/radio/a.m3u"},
        {{"vyr", ""}, ""},
        {{"/opt/vyr/vyr", "D:\\Lists\\Mon.pltxt"}, "D:\\Lists\\Mon.pltxt"},
    };
    for (const auto& c : cases) {
        // back() on an empty vector is undefined, and one case has no arguments at all, hence the
        // test before it.
        EXPECT_EQ(command_line_playlist(c.args), c.expected) << (c.args.empty() ? "" : c.args.back());
    }
}

TEST(BoldFont, FirstReadableFontFileInOrder) {
    // The length 4 is needed because the signature starts with a zero byte: built from the bare
    // literal, the string would end there and be empty. The 60 filler bytes make a 64-byte file.
    const std::string ttf = std::string("\x00\x01\x00\x00", 4) + std::string(60, 'x');
    // The second accepted signature, that of OpenType fonts with CFF outlines.
    const std::string otf = "OTTO" + std::string(60, 'x');
    const char* const files[] = {"a.ttf", "b.ttf", "c.ttf", "d.ttf"};
    struct Case {
        const char* what;
        std::map<std::string, std::string> readable;
        std::optional<std::string> expected;
    };
    // Being readable is not enough: in the third case a.ttf holds HTML and b.ttf is empty, so both
    // are passed over and d.ttf is chosen.
    const Case cases[] = {
        {"first wins", {{"a.ttf", ttf}, {"b.ttf", otf}}, "a.ttf"},
        {"missing ones skipped", {{"c.ttf", otf}, {"d.ttf", ttf}}, "c.ttf"},
        {"not a font skipped", {{"a.ttf", "<html>not a font at all</html>"}, {"b.ttf", ""}, {"d.ttf", ttf}}, "d.ttf"},
        {"none readable", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> asked;
        // The reader notes every path it is asked for, so the test can see where the search
        // stopped. A path absent from the map is unreadable, while one mapped to "" is readable
        // but empty; the search has to pass over both.
        auto got = first_readable_font(files, [&](const std::string& path) -> std::optional<std::string> {
            asked.push_back(path);
            auto it = c.readable.find(path);
            if (it == c.readable.end()) return std::nullopt;
            return it->second;
        });
        // Fatal on a mismatch, because the block below dereferences c.expected whenever got has a
        // value.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->path, *c.expected);
            // The bytes that passed the signature check are handed back with the path, so the
            // caller need not read the file again.
            EXPECT_EQ(got->bytes, c.readable.at(*c.expected));
            EXPECT_EQ(asked.back(), *c.expected);  // nothing read after the first hit
        }
    }
}

TEST(BoldFont, ThisSystemUsesDejaVuSansBold) {
    // The real file list with a real reader; an empty read is reported as unreadable.
    const auto got = first_readable_font(kBoldFontFiles, [](const std::string& path) -> std::optional<std::string> {
        std::string bytes = test::slurp(path);
        if (bytes.empty()) return std::nullopt;
        return bytes;
    });
    // The test expects the second entry of the list to win, so it makes sense where that file
    // exists and the first entry does not give a font.
    if (test::slurp(kBoldFontFiles[1]).empty()) GTEST_SKIP() << "DejaVu Sans Bold is not installed";
    ASSERT_TRUE(got);
    EXPECT_EQ(got->path, kBoldFontFiles[1]);
}

// --- the state new_app builds -------------------------------------------------------

// A data folder, the test audio device and a stand-in scan, so that
// creation runs without a sound card or a decoder.
struct Studio {
    TempDir dir;
    audioio::TestAudioSystem system;
    dialogs::PendingDialogs dialogs;
    std::vector<std::string> errors;
    // The clock given to the application reads this field at every call, so a test lets time pass
    // by adding seconds here.
    int64_t unix_seconds = 1797238800;  // 2026-12-14 09:00 UTC

    // The time zone is fixed so that local times come out alike on every machine. TZ belongs to
    // the whole process and stays set after the test; tzset makes the C library take the new
    // value.
    Studio() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        system.add_output_device("Main", audioio::StreamConfig{48000, 2, audioio::SampleFormat::F32, 480u});
    }

    // The clock and the error sink capture this Studio, so it must outlive the environment and any
    // state made from it. The tests declare the Studio before the state, which destroys them in
    // the right order.
    AppEnv env(std::vector<std::string> args) {
        // The clock turns the whole seconds kept here into the nanoseconds the application works
        // with.
        AppEnv e = test::test_env(
            dir.path(), system, dialogs, [this] { return unix_seconds * 1'000'000'000; },
            [this](const std::string& line) { errors.push_back(line); });
        // Every path gets the same answer, a probed length of 180.0, without the file being
        // opened. Playlists in these tests can therefore name audio files that do not exist.
        e.scan = [](const std::string&) {
            player::ScanOutcome o;
            o.probe = std::optional<double>(180.0);
            return o;
        };
        e.args = std::move(args);
        return e;
    }
};

// The command line's playlist is read on a worker and installed by a later
// frame's "playlist files" step: that step alone, until the read is in.
std::unique_ptr<AppState> with_reads_installed(std::unique_ptr<AppState> state) {
    // Each try first installs the reads that have come in, then looks whether any are still
    // waiting. A state that asked for no read is done at the first look.
    test::eventually([&] {
        take_playlist_reads(*state);
        return state->playlist_loads.waiting.empty();
    });
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which this function
    // cannot do.
    EXPECT_TRUE(state->playlist_loads.waiting.empty()) << "a playlist read did not finish";
    return state;
}

TEST(CreateAppState, CommandLinePlaylistIsLoadedAndGraphicsAreKept) {
    Studio s;
    // Two items are expected from three lines, as the #EXTM3U header is not an entry.
    const auto list = s.dir.write("morning.m3u", "#EXTM3U\n/audio/one.mp3\n/audio/two.mp3\n");
    // "--gl" stands before the list and has to be stepped over. The graphics name and detail are
    // passed in by the caller and should come out of the state unchanged.
    auto state = with_reads_installed(
        create_app_state(s.env({"vyr", "--gl", list.string()}), "OpenGL", "llvmpipe" + kDot + "OpenGL 4.5"));
    ASSERT_TRUE(state->player.playlist);
    EXPECT_EQ(state->player.playlist->name, "morning.m3u");
    EXPECT_EQ(state->player.playlist->items.size(), 2u);
    EXPECT_FALSE(state->player.playlist_error);
    EXPECT_EQ(state->graphics_name, "OpenGL");
    EXPECT_EQ(state->graphics_detail, "llvmpipe" + kDot + "OpenGL 4.5");
    // No crash before this start: no status line, no crash loop.
    EXPECT_FALSE(state->status_message);
    EXPECT_FALSE(state->crash_looping);
}

TEST(CreateAppState, ALoneHyphenIsTakenAsThePlaylistAndItsErrorIsKept) {
    Studio s;
    // The hyphen is read like any other file name. The read fails, and creation still yields a
    // usable state that carries the error text.
    auto state = with_reads_installed(create_app_state(s.env({"vyr", "--vulkan", "-"}), "vulkan", ""));
    EXPECT_FALSE(state->player.playlist);
    ASSERT_TRUE(state->player.playlist_error);
    EXPECT_FALSE(state->player.playlist_error->empty());
    EXPECT_EQ(state->graphics_name, "vulkan");
}

TEST(CreateAppState, NoPlaylistArgumentLeavesNoPlaylistAndNoError) {
    Studio s;
    // No wait for reads here: without a playlist argument there is nothing to install, so the
    // state is checked as it was made.
    auto state = create_app_state(s.env({"vyr", "--gl"}), "OpenGL", "");
    EXPECT_FALSE(state->player.playlist);
    EXPECT_FALSE(state->player.playlist_error);
}

// The second restart within ten minutes still carries on; the third, the
// last one allowed, starts clean.
TEST(CreateAppState, OnlyTheLastRestartAllowedMarksACrashLoop) {
    // Restart times are written in real system time, not in the Studio's clock, which stands at a
    // fixed moment.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    for (int restarts : {2, 3}) {
        SCOPED_TRACE(std::to_string(restarts) + " recent restarts");
        Studio s;
        std::string list;
        // Oldest first, one per line, ten seconds apart: three restarts give now-30, now-20 and
        // now-10, all well within the ten minutes.
        for (int k = restarts; k > 0; --k) list += std::to_string(now - 10 * k) + "\n";
        s.dir.write("vyr_restart.txt", list);
        // There is no "--restarted" argument, so the crash-loop mark has to come from the restart
        // file alone.
        auto state = create_app_state(s.env({"vyr"}), "OpenGL", "");
        EXPECT_EQ(state->crash_looping, restarts == 3);
    }
}

// A crashed run's document (the state of a run with `first_list`), then a
// start with `args`: a fresh document is put back and the argument ignored;
// with resuming turned off, or a document too old, the argument's playlist
// is loaded and no status line shows.
TEST(CreateAppState, ResumeStateWinsOverThePlaylistArgumentAndMakesTheFirstStatusLine) {
    struct Case {
        const char* what;
        // Content of the settings file for the second start; empty means that no file is written.
        std::string settings;
        int64_t age_seconds;
        bool resumed;
    };
    // The ages of 30 and 901 seconds lie on either side of the age limit. The middle case has a
    // fresh document, so the setting alone decides there.
    const Case cases[] = {
        {"fresh document", "", 30, true},
        {"resuming turned off", "restart_on_crash=false\n", 30, false},
        {"document too old", "", 901, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Studio s;
        const auto crashed_list = s.dir.write("crashed.m3u", "#EXTM3U\n/audio/a.mp3\n/audio/b.mp3\n/audio/c.mp3\n");
        const auto new_list = s.dir.write("new.m3u", "#EXTM3U\n/audio/d.mp3\n");
        {
            auto crashed = with_reads_installed(create_app_state(s.env({"vyr", crashed_list.string()}), "OpenGL", ""));
            ASSERT_TRUE(crashed->player.playlist);
            // The text is taken while the state still lives, and the file is written after the
            // state is gone, so nothing done during its shutdown can alter the document the next
            // start finds.
            const std::string doc = build_resume_json(*crashed).dump();
            crashed.reset();
            s.dir.write("vyr_resume.json", doc);
        }
        // Written after the crashed run, so that the setting applies to the second start and not
        // to the run that made the document.
        if (!c.settings.empty()) s.dir.write("vyr_settings.txt", c.settings);
        // The document carries the earlier time of this clock; moving the clock on is what makes
        // it age.
        s.unix_seconds += c.age_seconds;

        // "--gl-first" together with the "OpenGL" name also brings in the switch note, so the
        // resumed case covers the notice and the note in one text.
        auto state = with_reads_installed(
            create_app_state(s.env({"vyr", "--restarted", "--gl-first", new_list.string()}), "OpenGL", ""));
        ASSERT_TRUE(state->player.playlist);
        EXPECT_EQ(state->player.playlist->name, c.resumed ? "crashed.m3u" : "new.m3u");
        EXPECT_FALSE(state->player.playlist_error);
        if (c.resumed) {
            ASSERT_TRUE(state->restart_notice);
            ASSERT_TRUE(state->status_message);
            EXPECT_EQ(state->status_message->text, *state->restart_notice + std::string(kGlSwitchNote));
            // The message is stamped with the application's clock, after the move above, and in
            // nanoseconds.
            EXPECT_EQ(state->status_message->set_at_unix_ns, s.unix_seconds * 1'000'000'000);
        } else {
            EXPECT_FALSE(state->status_message);
        }
    }
}

// Messages raised together at start (own files set aside, the restart
// notice, the remote control's word in the first frame) are all on the
// status line, in the order they were raised, joined with " · ".
TEST(CreateAppState, MessagesRaisedTogetherAtStartAreAllOnTheStatusLineInOrder) {
    // A file one byte over its limit, beginning in the form its reader expects, so that its size
    // is what gets it set aside.
    struct Oversized {
        std::string name;
        std::string_view start;
        std::size_t limit;
    };
    const Oversized settings{"vyr_settings.txt", "path.audio=/srv/music\n", schedule::kMaxSettingsFileBytes};
    const Oversized mapping{"vyr_paths.txt", "D:\\Audio => /srv/audio\n", paths::kMaxPathsFileBytes};
    const Oversized resume_doc{"vyr_resume.json", "{\"saved\": 1", resume::kMaxResumeFileBytes};
    const Oversized crash_log{"vyr_crash.log", "=== crash\n", resume::kCrashLogReadLimit};
    struct Case {
        const char* what;
        std::vector<Oversized> oversized;  // one message each, in start-up's order
        bool restart;                      // a fresh resume document: the restart notice
        bool remote_without_pin;           // the first frame's warning
    };
    // The files are listed in the order start-up reports them, since they are compared by index
    // below. A case with a restart cannot also have an oversized resume document, nor one with the
    // missing PIN an oversized settings file: both would need the same file name.
    const Case cases[] = {
        {"three own files", {settings, mapping, resume_doc}, false, false},
        {"two own files, a restart and no PIN", {mapping, crash_log}, true, true},
        {"a restart and no PIN", {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Studio s;
        if (c.restart) {
            const auto list = s.dir.write("crashed.m3u", "#EXTM3U\n/audio/a.mp3\n/audio/b.mp3\n");
            auto crashed = with_reads_installed(create_app_state(s.env({"vyr", list.string()}), "OpenGL", ""));
            const std::string doc = build_resume_json(*crashed).dump();
            crashed.reset();
            s.dir.write("vyr_resume.json", doc);
            s.unix_seconds += 30;
        }
        const uint16_t port = test::free_loopback_port();
        // An empty PIN with a usable port makes the server start and warn. The port was free a
        // moment ago, which keeps the test off a port already in use.
        if (c.remote_without_pin) s.dir.write("vyr_settings.txt", fmt::format("remote_pin=\nremote_port={}\n", port));
        // One byte past the limit is the smallest size that is refused. A sparse file reaches it
        // without writing all those bytes.
        for (const Oversized& o : c.oversized) test::sparse_file(s.dir / o.name, o.start, o.limit + 1);
        // The crashed run reports into the same list, and the count below must cover the second
        // start alone.
        s.errors.clear();

        auto state = create_app_state(s.env({"vyr", "--restarted"}), "OpenGL", "");
        // Has to come between creation and the server's start: port 0 keeps the server, and so its
        // message, out of the cases that do not want it.
        if (!c.remote_without_pin) state->settings.remote_port = 0;
        test::FakeHost host;
        frame::start_remote_server(*state, host);

        std::vector<std::string> raised;
        // Fatal on a mismatch, because the loop indexes errors by the position in c.oversized.
        ASSERT_EQ(s.errors.size(), c.oversized.size());
        for (size_t i = 0; i < c.oversized.size(); ++i) {
            EXPECT_NE(s.errors[i].find(c.oversized[i].name), std::string::npos) << s.errors[i];
            raised.push_back(s.errors[i]);
        }
        if (c.restart) {
            ASSERT_TRUE(state->restart_notice);
            EXPECT_TRUE(state->restart_notice->starts_with("VYR restarted: ")) << *state->restart_notice;
            raised.push_back(*state->restart_notice);
        }
        if (c.remote_without_pin) {
            ASSERT_TRUE(state->remote);
            // The status text is read from the running server rather than written out, as it
            // depends on the port and on how the start went.
            raised.push_back(state->remote->remote_status + ": no PIN is set, so anyone on the network can control VYR");
        }
        std::string joined;
        // The dot goes in before every message but the first: A, B and C become "A · B · C". With
        // a single message no dot appears.
        for (const std::string& m : raised) joined += (joined.empty() ? "" : kDot) + m;
        ASSERT_TRUE(state->status_message);
        EXPECT_EQ(state->status_message->text, joined);
    }
}

// After a crash the item that was on air comes back in the first frame when
// the restart wait decoded it: its load is queued by the time the state is
// made, with the sound the wait decoded, and needs no loader thread that a
// busy machine might run only after that frame.
TEST(CreateAppState, TheOnAirSoundDecodedDuringTheWaitIsQueuedForTheFirstFrame) {
    Studio s;
    // This exact path goes both into the playlist and into the preload, which is how the resumed
    // item can be matched with its decoded sound.
    const auto on_air = s.dir.write("a.mp3", "the on-air item");
    const auto list = s.dir.write("crashed.m3u", "#EXTM3U\n" + on_air.string() + "\n/audio/b.mp3\n");
    {
        auto crashed = with_reads_installed(create_app_state(s.env({"vyr", list.string()}), "OpenGL", ""));
        auto doc = build_resume_state(*crashed);
        // The crashed run never played anything, so the on-air entry is put into its document by
        // hand. The 0 is the item's index in the playlist, checked again at the end.
        doc.on_air = resume::ResumeOnAir{0, 1.0};
        crashed.reset();
        resume::write_resume_file(s.dir / resume::kResumeFileName, resume::resume_text(doc));
    }
    s.unix_seconds += 30;
    auto sounds = std::make_shared<SoundPreload>(
        std::vector<std::filesystem::path>{on_air}, [](const std::filesystem::path&) -> Result<engine::DecodedAudio> {
            engine::DecodedAudio a;
            a.name = "decoded during the wait";
            return a;
        });
    // Decoding must be over before the state is made, since the test is about a sound that is
    // already there at that moment.
    ASSERT_TRUE(test::eventually([&] { return sounds->finished(); }));

    AppEnv env = s.env({"vyr", "--restarted"});
    env.resume_sounds = sounds;
    auto state = create_app_state(std::move(env), "OpenGL", "");
    // Drained straight after creation, with no frame run and no waiting, so a marked result found
    // here was queued by creation itself.
    std::vector<engine::DeckLoadResult> queued = state->loads.receiver.drain();
    // ok() is tested first because a failed outcome holds no sound to take a name from.
    const auto it = std::find_if(queued.begin(), queued.end(), [](const engine::DeckLoadResult& r) {
        return r.outcome.ok() && r.outcome->name == "decoded during the wait";
    });
    ASSERT_NE(it, queued.end()) << "the on-air item's load was not queued when the state was made";
    ASSERT_TRUE(state->decks[it->deck].playlist_item);
    EXPECT_EQ(*state->decks[it->deck].playlist_item, 0u);
    // The generation ties a result to one particular load of a deck; equal numbers mean this is
    // the load the deck is now waiting for.
    EXPECT_EQ(state->decks[it->deck].load_generation, it->generation);
    // Only the resume's loads take what the wait decoded.
    EXPECT_FALSE(state->loads.ready);
}

}  // namespace
}  // namespace vyr::app

// --- the window host's input -----------------------------------------------------------

namespace vyr::frame {
namespace {

TEST(ImguiHostInput, KeysAndTextKeepTheirOrderUntilTheNextFrame) {
    // No window is needed: the callbacks are called directly, and begin_frame hands what they
    // gathered to the frame.
    ImguiHost host(nullptr, window::Repaint{}, nullptr);
    constexpr int kPress = 1, kRelease = 0, kRepeat = 2;  // GLFW's actions
    constexpr int kShift = 0x1, kCtrl = 0x2;              // GLFW's modifier bits
    constexpr int kF5 = 294, kQ = 81, kEscape = 256, kA = 65;
    host.on_key(kF5, kPress, 0);
    host.on_key(kF5, kRelease, 0);  // a tap between two frames is not lost
    host.on_char(U'h');
    host.on_char(0xE9);             // é
    host.on_key(kEscape, kPress, kShift);
    host.on_key(kQ, kPress, kCtrl);
    host.on_key(kQ, kRepeat, kCtrl);
    host.on_key(kA, kPress, 0);
    host.on_char(U'\x20AC');        // €
    host.on_char(0xD800);           // no character: dropped
    host.begin_frame();

    // Ten calls become seven events: the release adds none, "h" and "é" join into one text, and
    // the lone surrogate is dropped. A key press between two characters splits the text, which is
    // why "€" stands alone. After the key and the leading true, the flags are repeat, shift and
    // ctrl.
    const std::vector<InputEvent> expected = {
        KeyEvent{Key::F5, true, false, false, false},
        std::string("h\xC3\xA9"),
        KeyEvent{Key::Escape, true, false, true, false},
        KeyEvent{Key::Q, true, false, false, true},
        KeyEvent{Key::Q, true, true, false, true},
        KeyEvent{Key::Other, true, false, false, false},
        std::string("\xE2\x82\xAC"),
    };
    const auto got = host.input_events();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        // Fatal on a mismatch, because std::get below would throw if the two events were of
        // different kinds.
        ASSERT_EQ(got[i].index(), expected[i].index());
        if (const auto* k = std::get_if<KeyEvent>(&got[i])) {
            const auto& e = std::get<KeyEvent>(expected[i]);
            EXPECT_EQ(k->key, e.key);
            EXPECT_EQ(k->repeat, e.repeat);
            EXPECT_EQ(k->shift, e.shift);
            EXPECT_EQ(k->ctrl, e.ctrl);
        } else {
            EXPECT_EQ(std::get<std::string>(got[i]), std::get<std::string>(expected[i]));
        }
    }
    // The same frame asks again: the same events; the next frame: none.
    EXPECT_EQ(host.input_events().size(), expected.size());
    // A new frame replaces the events of the last one, even when nothing has come in since.
    host.begin_frame();
    EXPECT_TRUE(host.input_events().empty());
}

TEST(ImguiHostInput, EveryCommandKeyMaps) {
    // Both Enter keys, 257 on the main block and 335 on the keypad, give Key::Enter. 298 is F9,
    // which has no command and so becomes Key::Other.
    const std::pair<int, Key> keys[] = {{294, Key::F5},     {295, Key::F6},    {296, Key::F7},
                                        {297, Key::F8},     {300, Key::F11},   {256, Key::Escape},
                                        {32, Key::Space},   {257, Key::Enter}, {335, Key::Enter},
                                        {259, Key::Backspace}, {81, Key::Q},   {298, Key::Other}};
    for (const auto& [code, key] : keys) EXPECT_EQ(key_from_glfw(code), key) << code;
}

}  // namespace
}  // namespace vyr::frame

namespace vyr::app {
namespace {

// A relaunch builds the fonts during its restart wait, before any window or
// GUI context exists. They go only to the context that draws with the atlas
// they were built into (fonts pointing into another atlas would draw from
// a texture that was never made), and only once; a second window run makes
// its own.
TEST(FontsBuiltAhead, GoOnlyToTheContextDrawingWithTheirAtlasOnce) {
    prepare_fonts();
    // The first call hands the atlas out and later ones get null, so two windows can never share
    // it.
    ImFontAtlas* atlas = prepared_font_atlas();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(prepared_font_atlas(), nullptr) << "a second window run gets its own atlas";

    ImFontAtlas other;
    // A request with the wrong atlas, or with none, is refused without using the fonts up: the
    // right context still gets them below.
    EXPECT_EQ(take_prepared_fonts(&other), nullptr);
    EXPECT_EQ(take_prepared_fonts(nullptr), nullptr);

    // Creating the context with this atlas makes it the one behind GetIO().Fonts, so the next
    // request matches.
    ImGuiContext* gui = ImGui::CreateContext(atlas);
    auto fonts = take_prepared_fonts(ImGui::GetIO().Fonts);
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(take_prepared_fonts(atlas), nullptr) << "handed out once";
    // The faces are checked where fonts could be installed; without them the hand-over rules above
    // are still tested.
    if (fonts->installed()) {
        ImFont* bold = fonts->font(FaceKind::Bold, kBoldTextPx);
        ASSERT_NE(bold, nullptr);
        EXPECT_EQ(bold->ContainerAtlas, ImGui::GetIO().Fonts);
        EXPECT_TRUE(atlas->IsBuilt());
    }
    // The fonts are let go while the context and its atlas still exist.
    fonts.reset();
    ImGui::DestroyContext(gui);
}

}  // namespace
}  // namespace vyr::app
