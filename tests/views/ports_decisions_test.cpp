// The ports strip's decisions as plain functions: tints, artist, the port
// that follows, output labels, title lines, what a frame shows and which
// presses act, the frame's geometry, and the waveform strip's bins, marks,
// texts and seek rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "views/ports/port_frame.h"
#include "views/ports/ports_strip.h"
#include "views/ports/waveform_strip.h"

namespace vyr::views {
namespace {

// Blanks around the text and the # signs in front of it go first, then exactly six characters must
// remain. "+12345" passes because the plus fills one of the six places: the value is 0x012345, so
// red 1, green 35 and blue 69. A minus sign is refused.
TEST(PortsStrip, ParseHexColour) {
    struct Case {
        const char* text;
        std::optional<ImU32> colour;
    };
    const Case cases[] = {
        {"#FF8800", rgb(255, 136, 0)}, {"  ff8800 \t", rgb(255, 136, 0)}, {"##ff8800", rgb(255, 136, 0)},
        {"#ff880", std::nullopt},      {"#ff88001", std::nullopt},         {"#gg8800", std::nullopt},
        {"", std::nullopt},            {"#", std::nullopt},                {"+12345", rgb(1, 35, 69)},
        {"ff 880", std::nullopt},      {"-12345", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_colour(c.text), c.colour) << '"' << c.text << '"';
}

TEST(PortsStrip, ArtistOfTheCompanionFile) {
    // Wraps the entries in an optional, which is what artist_of takes, so that std::nullopt can
    // stand for a port with no companion file at all.
    auto cue_with = [](std::vector<playlist::CompanionEntry> entries) {
        playlist::CueInfo c;
        c.entries = std::move(entries);
        return std::optional<playlist::CueInfo>(c);
    };
    EXPECT_EQ(artist_of(std::nullopt), std::nullopt);
    EXPECT_EQ(artist_of(cue_with({{"INFO", "Title", "Song"}})), std::nullopt);
    EXPECT_EQ(artist_of(cue_with({{"INFO", "ARTIST", "Nina"}})), "Nina");
    // The section does not matter: an Artist line under MARKERS counts as much as one under INFO,
    // and the key matches in upper, lower or mixed case. Entries with another key before it are
    // passed over.
    EXPECT_EQ(artist_of(cue_with({{"", "title", "x"}, {"MARKERS", "Artist", "Ana"}})), "Ana");
    // The first artist line counts, even when empty.
    EXPECT_EQ(artist_of(cue_with({{"INFO", "artist", ""}, {"INFO", "artist", "Later"}})), std::nullopt);
}

// The label drops a bracketed tail, trims blanks and keeps at most 24 characters before the ending
// mark. "A very long device name" is 23 characters, so the space after it is the 24th and stays in
// front of the mark.
TEST(PortsStrip, OutputLabelShortensTheDevice) {
    schedule::Settings settings;
    EXPECT_EQ(output_label(settings, 0), "");  // the main output: no label
    settings.outputs[0] = "USB Audio CODEC (hw:2,0)";
    EXPECT_EQ(output_label(settings, 0), "\xE2\x86\x92 USB Audio CODEC");
    settings.outputs[1] = "  A very long device name that goes on  ";
    EXPECT_EQ(output_label(settings, 1), "\xE2\x86\x92 A very long device name \xE2\x80\xA6");
    settings.outputs[2] = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                          "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                          "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // 24 characters, 48 bytes: not cut
    // The leading mark takes three bytes in UTF-8 and the space one, which makes the 4. A limit
    // counted in bytes would have cut this name in half and perhaps split a character.
    EXPECT_EQ(output_label(settings, 2).size(), 4 + 48u);
}

TEST(PortsStrip, TitleLineFileStem) {
    struct Case {
        const char* path;
        const char* stem;
    };
    // Both kinds of slash end a folder, and only the last dot starts an extension, so "a.b.wav"
    // gives "a.b". A dot in first place is part of the name, ".." stays whole, and a path with
    // nothing after its last slash comes back unchanged so that the title is not blank.
    const Case cases[] = {
        {"/music/Song.mp3", "Song"}, {"/music/a.b.wav", "a.b"}, {"/music/.jingle", ".jingle"},
        {"C:\\Audio\\Spot.WAV", "Spot"}, {"/music/..", ".."},  {"/music/", "/music/"}, {"noext", "noext"},
    };
    for (const auto& c : cases) EXPECT_EQ(file_stem_for_title(c.path), c.stem) << c.path;
}

// Starts from default facts and lets the caller change only the fields a case is about. It returns
// by value, so a table row can build its facts in place.
PortFacts facts_with(std::function<void(PortFacts&)> f) {
    PortFacts p;
    f(p);
    return p;
}

// A sound of 90 s at 48000 Hz, stopped 100 frames past 30 s. The odd 100 frames leave 59.998 s,
// which shows in which direction the remaining time is rounded; an exact 30 s could not.
PortFacts loaded() {
    return facts_with([](PortFacts& f) {
        f.has_sound = true;
        f.file_stem = "Song";
        f.frames = 48000 * 90;
        f.rate = 48000;
        f.position = 48000 * 30 + 100;
    });
}

TEST(PortFrame, WhatTheFrameShows) {
    struct Case {
        const char* what;
        PortFacts facts;
        PortFrameInput in;
        std::string title;
        std::string word;
        Tone play;
        Tone cue;
        Tone fade;
        // Read down the table, these give the press rules: end acts whenever a sound is loaded,
        // play acts unless the sound has ended, cue acts while playing or after the end, and fade
        // acts only while playing with no fade running. A port that is empty, loading or in error
        // takes no press. The order must match the rows, since four bare booleans swap without a
        // compile error.
        bool play_acts, end_acts, cue_acts, fade_acts;
    };
    PortFrameInput plain;
    PortFrameInput next = plain;
    next.is_next = true;
    PortFrameInput artist = plain;
    artist.artist = "Nina";
    PortFrameInput tinted = plain;
    tinted.tint = rgb(255, 0, 0);
    const Tone grey = ToneKind::Grey, dim = ToneKind::Dim;
    // Without a state of its own a button shows the tint, or grey when there is none. A state then
    // recolours only the buttons it concerns: next in sequence turns play yellow, fading turns
    // play and fade orange, the end dims play and turns cue yellow. An artist takes the place of
    // the file name, even while loading.
    const Case cases[] = {
        {"empty", {}, plain, "", "", dim, dim, dim, false, false, false, false},
        {"ready", loaded(), plain, "Song", "READY", grey, grey, grey, true, true, false, false},
        {"ready with a tint", loaded(), tinted, "Song", "READY", Tone::tinted(rgb(255, 0, 0)),
         Tone::tinted(rgb(255, 0, 0)), Tone::tinted(rgb(255, 0, 0)), true, true, false, false},
        {"next in sequence", loaded(), next, "Song", "NEXT", ToneKind::Yellow, grey, grey, true, true, false, false},
        {"artist", loaded(), artist, "Nina", "READY", grey, grey, grey, true, true, false, false},
        {"playing", facts_with([](PortFacts& f) { f = loaded(), f.playing = true; }), plain, "Song", "ON AIR",
         ToneKind::Green, grey, grey, true, true, true, true},
        {"fading", facts_with([](PortFacts& f) { f = loaded(), f.playing = f.fading = true; }), plain, "Song",
         "FADING", ToneKind::Orange, grey, ToneKind::Orange, true, true, true, false},
        {"ended", facts_with([](PortFacts& f) { f = loaded(), f.ended = true; }), plain, "Song", "ENDED", dim,
         ToneKind::Yellow, grey, false, true, true, false},
        {"loading", facts_with([](PortFacts& f) { f.loading = true, f.loading_text = "next.mp3"; }), plain,
         "next.mp3", "LOADING", dim, dim, dim, false, false, false, false},
        {"loading with an artist", facts_with([](PortFacts& f) { f.loading = true, f.loading_text = "n.mp3"; }),
         artist, "Nina", "LOADING", dim, dim, dim, false, false, false, false},
        {"error", facts_with([](PortFacts& f) { f.error = "Can't open x: gone"; }), plain, "Can't open x: gone",
         "ERROR", dim, dim, dim, false, false, false, false},
    };
    for (const auto& c : cases) {
        // The checks below carry no text of their own, so this trace is what names the failing
        // row.
        SCOPED_TRACE(c.what);
        const PortLook l = port_look(c.facts, c.in);
        EXPECT_EQ(l.title_line, c.title);
        EXPECT_EQ(l.state_word, c.word);
        EXPECT_EQ(l.play, c.play);
        EXPECT_EQ(l.cue, c.cue);
        EXPECT_EQ(l.fade, c.fade);
        EXPECT_EQ(l.play_acts, c.play_acts);
        EXPECT_EQ(l.end_acts, c.end_acts);
        EXPECT_EQ(l.cue_acts, c.cue_acts);
        EXPECT_EQ(l.fade_acts, c.fade_acts);
        // Seq keeps the base tone, with or without a sound.
        EXPECT_EQ(l.seq, c.in.tint ? Tone::tinted(*c.in.tint) : grey);
    }
}

TEST(PortFrame, RemainingTimeSeqMarkAndTarget) {
    PortFrameInput in;
    PortLook l = port_look(loaded(), in);
    EXPECT_EQ(l.remaining, "1:00");  // 59.998 s left reads 1:00 (rounded up)
    EXPECT_EQ(l.title_colour, kWhite);
    EXPECT_FALSE(l.seq_mark);
    // With no target set the text is an X in its own colour, so the strip never shows a port
    // number that was not chosen.
    EXPECT_EQ(l.seq_target_text, "X");
    EXPECT_EQ(l.seq_target_colour, rgb(255, 90, 90));

    in.seq = true;
    // Targets count from 0 but are shown from 1, so 2 reads "3".
    in.seq_target = 2;
    l = port_look(loaded(), in);
    EXPECT_TRUE(l.seq_mark);
    EXPECT_EQ(l.seq, Tone(ToneKind::Blue));
    EXPECT_EQ(l.seq_target_text, "3");

    PortFacts ended = loaded();
    ended.ended = true;
    ended.position = ended.frames + 5;  // past the end counts as none left
    l = port_look(ended, in);
    // The input still has seq on, so it is the ended state alone that takes the mark away.
    EXPECT_FALSE(l.seq_mark);
    EXPECT_EQ(l.remaining, "0:00");
    EXPECT_EQ(l.title_colour, rgb(95, 95, 95));
    EXPECT_TRUE(l.waveform_dimmed);
    // Without a sound there is no remaining time at all, which differs from the "0:00" of a sound
    // that has run out.
    EXPECT_EQ(port_look({}, in).remaining, std::nullopt);
}

TEST(PortFrame, GeometryKeepsTheListBandFree) {
    // 400 wide and 200 high at scale 1. An inset of 10 on both sides leaves 380 across, so play
    // runs from 110 to 110 + 144.4, and its bottom lies at 10 + 96 = 106.
    const Rect R{ImVec2(100, 10), ImVec2(500, 210)};
    const PortFrameGeometry full = port_frame_geometry(R, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(full.title_y, 10 + 0.075f * 200);
    EXPECT_FLOAT_EQ(full.play.min.x, 110);
    EXPECT_FLOAT_EQ(full.play.max.x, 110 + 0.38f * 380);
    EXPECT_FLOAT_EQ(full.play.max.y, 10 + 0.48f * 200);
    EXPECT_FLOAT_EQ(full.display.min.x, full.play.max.x + 8);
    EXPECT_FLOAT_EQ(full.display.max.y, 10 + 0.48f * 200 - 9);
    EXPECT_FLOAT_EQ(full.meter.min.y, full.display.max.y + 3);
    // Three gaps of 8 come off the inner width before it is shared: 356 / 4 = 89. The fourth
    // button then starts at 110 + 3 * 97 = 401 and ends at 490, level with the right inset.
    const float bw = (380 - 24) / 4.0f;
    EXPECT_FLOAT_EQ(full.buttons[3].min.x, 110 + 3 * (bw + 8));
    EXPECT_FLOAT_EQ(full.buttons[3].max.x, 490);
    EXPECT_FLOAT_EQ(full.wave_box.max.y, 10 + 200 - 8);
    // A list band of 56 shrinks the layout to the part above it.
    const PortFrameGeometry banded = port_frame_geometry(R, 1.0f, 56.0f);
    EXPECT_FLOAT_EQ(banded.wave_box.max.y, 10 + 144 - 8);
    EXPECT_FLOAT_EQ(banded.play.max.y, 10 + 0.48f * 144);
}

// --- the waveform strip ---------------------------------------------------------------

TEST(WaveformStrip, Bins) {
    // Comparisons with not-a-number are false, so such a value must not become the running
    // maximum. A share holding nothing else gives 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> env;
        size_t n;
        std::vector<float> bins;
    };
    // Shares are cut by rounding down: five values in two bins split as 1, 2 and 3, 4, 5, hence 2
    // and 5. With more bins than values a share would be empty, so each bin takes at least one
    // value and neighbours repeat it.
    const Case cases[] = {
        {"largest of each share", {0.1f, 0.5f, 0.2f, 0.9f}, 2, {0.5f, 0.9f}},
        {"not-a-number skipped", {nan, 0.3f, nan, nan}, 2, {0.3f, 0.0f}},
        {"empty envelope gives zeros", {}, 3, {0.0f, 0.0f, 0.0f}},
        {"more bins than values: one value each", {0.2f, 0.4f}, 4, {0.2f, 0.2f, 0.4f, 0.4f}},
        {"uneven shares", {1, 2, 3, 4, 5}, 2, {2, 5}},
    };
    // Exact comparison of floats is right here, because a bin is a copy of one envelope value or a
    // plain zero.
    for (const auto& c : cases) EXPECT_EQ(waveform_bins(c.env, c.n), c.bins) << c.what;

    // One bar takes 2 px and a part of a bar is dropped, so 301.9 still gives 150. Not-a-number
    // has to be caught before the conversion, since turning it into an integer is undefined in
    // C++.
    EXPECT_EQ(waveform_bin_count(300.0f), 150u);
    EXPECT_EQ(waveform_bin_count(301.9f), 150u);
    EXPECT_EQ(waveform_bin_count(1.5f), 1u);  // narrower than 2 px: still one bar
    EXPECT_EQ(waveform_bin_count(0.0f), 1u);
    EXPECT_EQ(waveform_bin_count(std::numeric_limits<float>::quiet_NaN()), 1u);
}

TEST(WaveformStrip, BinsAreMadeOncePerEnvelopeAndWidth) {
    // Room for two entries, each found by envelope array and bin count together. The third
    // different pair therefore pushes one out, and computed() counts the misses.
    WaveformBinCache cache(2);
    auto a = engine::SharedArray<float>::copy_of(std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f});
    auto b = engine::SharedArray<float>::copy_of(std::vector<float>{0.5f, 0.6f});
    EXPECT_EQ(cache.bins(a, 2), (std::vector<float>{0.2f, 0.4f}));
    for (int frame = 0; frame < 100; ++frame) cache.bins(a, 2);
    EXPECT_EQ(cache.computed(), 1u);
    cache.bins(a, 4);  // a new width
    cache.bins(b, 2);  // a new sound: the oldest entry goes
    EXPECT_EQ(cache.computed(), 3u);
    cache.bins(a, 4);
    EXPECT_EQ(cache.computed(), 3u);
    // This pair was pushed out when b came in, so it is worked out again and the count goes from 3
    // to 4.
    cache.bins(a, 2);
    EXPECT_EQ(cache.computed(), 4u);
    // A sound whose envelope is a different array is never served stale
    // bins, even when its values' size matches.
    auto c = engine::SharedArray<float>::copy_of(std::vector<float>{0.9f, 0.9f, 0.9f, 0.9f});
    EXPECT_EQ(cache.bins(c, 2), (std::vector<float>{0.9f, 0.9f}));
}

TEST(WaveformStrip, MarksColoursAndTexts) {
    const Rect strip{ImVec2(10, 0), ImVec2(210, 40)};
    // The strip is 200 wide from x 10, so 25 s of 100 s falls at 10 + 0.25 * 200 = 60. The segue
    // at 80 s below lands at 170 in the same way.
    StripMarks m = strip_marks(strip, 48000 * 100, 48000, 48000 * 25, std::nullopt);
    EXPECT_FLOAT_EQ(m.position_x, 60.0f);
    EXPECT_FALSE(m.segue_x);
    m = strip_marks(strip, 48000 * 100, 48000, 48000 * 150, uint64_t(48000 * 80));
    EXPECT_FLOAT_EQ(m.position_x, 210.0f);  // held at the end
    EXPECT_FLOAT_EQ(*m.segue_x, 170.0f);
    // With no frames the share would be 0 / 0, so the position has to fall back to the left edge.
    m = strip_marks(strip, 0, 0, 0, std::nullopt);  // an empty sound
    EXPECT_FLOAT_EQ(m.position_x, 10.0f);

    struct Case {
        float x;
        std::optional<float> segue;
        ImU32 colour;
    };
    const Case cases[] = {
        {50, std::nullopt, rgb(45, 145, 60)},  {150, std::nullopt, rgb(60, 210, 80)},
        {50, 170.0f, rgb(45, 145, 60)},        {150, 170.0f, rgb(60, 210, 80)},
        {180, 170.0f, rgb(170, 210, 60)},      {180, 100.0f, rgb(170, 210, 60)},
        {120, 110.0f, rgb(170, 210, 60)},      {99, 90.0f, rgb(115, 145, 45)},
    };
    // The position is fixed at 100: bars left of it take the darker shade, bars right of it the
    // brighter. Past the segue mark both shades change hue, so a bar at 99 with the segue at 90 is
    // dark and in the segue hue.
    for (const auto& c : cases) EXPECT_EQ(bar_colour(c.x, 100.0f, c.segue), c.colour) << c.x;

    // One clock rounds down and the other up, and both hold negative times at zero. Minutes do not
    // roll over into hours: 3725 s is 62 * 60 + 5.
    EXPECT_EQ(clock_text_down(59.9), "0:59");
    EXPECT_EQ(clock_text_down(-3.0), "0:00");
    EXPECT_EQ(clock_text_down(3725.0), "62:05");
    EXPECT_EQ(clock_text_up(0.4), "0:01");
    EXPECT_EQ(clock_text_up(0.0), "0:00");
    EXPECT_EQ(clock_text_up(-0.5), "0:00");
}

TEST(WaveformStrip, SeekStep) {
    // A strip 200 wide from x 100, so a share is (x - 100) / 200: x 154 gives 0.27 and x 200 gives
    // 0.5.
    const Rect strip{ImVec2(100, 0), ImVec2(300, 40)};
    // With held false the press and the release arrive in the same frame, as they do when a click
    // is shorter than a frame.
    auto press_at = [](float x, bool held = true) {
        SeekInput in;
        in.pressed = true;
        in.held = held;
        in.released = !held;
        in.pointer = ImVec2(x, 20);
        in.over_strip = true;
        return in;
    };
    auto move_to = [](float x) {
        SeekInput in;
        in.held = true;
        in.pointer = ImVec2(x, 20);
        return in;
    };
    auto release_at = [](float x) {
        SeekInput in;
        in.released = true;
        in.pointer = ImVec2(x, 20);
        return in;
    };

    // A press starts a drag and shows it; no seek yet.
    SeekStep s = seek_step(std::nullopt, press_at(150), strip);
    ASSERT_TRUE(s.keep);
    // The first number is where the press began, the second where the pointer is now. The caller
    // must hand keep back on the next frame, or the drag is lost.
    EXPECT_EQ(*s.keep, (SeekDrag{150, 150}));
    EXPECT_FALSE(s.seek_share);
    // A drag past the right end holds at the edge and seeks to the end.
    s = seek_step(s.keep, move_to(400), strip);
    EXPECT_EQ(s.keep->current_x, 300.0f);
    s = seek_step(s.keep, release_at(400), strip);
    EXPECT_FALSE(s.keep);
    ASSERT_TRUE(s.seek_share);
    EXPECT_DOUBLE_EQ(*s.seek_share, 1.0);
    // Past the left end: the start.
    s = seek_step(seek_step(std::nullopt, press_at(150), strip).keep, move_to(0), strip);
    s = seek_step(s.keep, release_at(0), strip);
    EXPECT_DOUBLE_EQ(*s.seek_share, 0.0);
    // 3 px is a click, 4 px a drag.
    s = seek_step(seek_step(std::nullopt, press_at(150), strip).keep, move_to(153), strip);
    EXPECT_FALSE(seek_step(s.keep, release_at(153), strip).seek_share);
    s = seek_step(seek_step(std::nullopt, press_at(150), strip).keep, move_to(154), strip);
    EXPECT_DOUBLE_EQ(*seek_step(s.keep, release_at(154), strip).seek_share, 0.27);
    // A press outside the strip, or in a disabled area, starts nothing.
    SeekInput outside = press_at(150);
    outside.over_strip = false;
    // Nothing may be drawn either, so this checks shown and not just keep.
    EXPECT_FALSE(seek_step(std::nullopt, outside, strip).shown);
    SeekInput disabled = press_at(150);
    disabled.enabled = false;
    EXPECT_FALSE(seek_step(std::nullopt, disabled, strip).shown);
    // A press and release within one frame at one spot never seeks.
    s = seek_step(std::nullopt, press_at(150, false), strip);
    // The drag is still shown in the frame that ends it, although there is nothing left to keep.
    EXPECT_TRUE(s.shown);
    EXPECT_FALSE(s.keep);
    EXPECT_FALSE(s.seek_share);
    // The button found up without a release event also ends the drag.
    s = seek_step(SeekDrag{150, 200}, SeekInput{}, strip);
    EXPECT_FALSE(s.keep);
    EXPECT_DOUBLE_EQ(*s.seek_share, 0.5);

    // The result stays between 0 and the last frame. A sound without frames must give 0, as its
    // frame count less one would wrap in unsigned arithmetic, and 1e300 has to be limited before
    // it becomes an integer.
    EXPECT_EQ(seek_target_frame(48000, 48000, 0.5), 24000u);
    EXPECT_EQ(seek_target_frame(48000, 48000, 1.0), 47999u);  // at most the last frame
    EXPECT_EQ(seek_target_frame(0, 48000, 1.0), 0u);
    EXPECT_EQ(seek_target_frame(100, 48000, 1e300), 99u);
}

}  // namespace
}  // namespace vyr::views
