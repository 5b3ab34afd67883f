// Sections: facts / look / geometry / drawing.
#include "views/ports/port_frame.h"

#include <cmath>

#include <fmt/format.h>

#include "dialogs/port_menu.h"
#include "views/ports/waveform_strip.h"

namespace vyr::views {

// --- facts -------------------------------------------------------------------------

std::string file_stem_for_title(const std::string& text) {
    const size_t cut = text.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
    if (name.empty()) return text;  // a path without a file name is shown whole
    // Without this the last dot, at index 1, would cut the name down to ".".
    if (name == "..") return name;
    const size_t dot = name.rfind('.');
    // A leading dot is part of the name: ".takes" stays whole, while "a/b.tar.gz" ends up as
    // "b.tar".
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

PortFacts port_facts(const engine::Deck& deck) {
    PortFacts f;
    f.has_sound = deck.sound.has_value();
    f.loading = deck.loading.has_value();
    f.ended = deck.ended;
    f.error = deck.error;
    f.loading_text = deck.loading;
    f.meter = deck.meter;
    // Without a control the deck counts as neither playing nor fading, at position 0.
    if (const engine::PlayControl* c = deck.control()) {
        f.playing = c->playing.load(std::memory_order_acquire);
        // A fade flag still up on a deck that no longer plays is not reported.
        f.fading = f.playing && c->fading.load(std::memory_order_acquire);
        f.position = c->position.load(std::memory_order_relaxed);
    }
    if (deck.sound) {
        const std::string path = deck.sound->path.empty() ? deck.sound->name : deck.sound->path.string();
        f.file_stem = file_stem_for_title(path);
        f.frames = deck.sound->frames;
        f.rate = deck.sound->rate;
    }
    return f;
}

// --- look --------------------------------------------------------------------------

PortLook port_look(const PortFacts& f, const PortFrameInput& in) {
    PortLook l;
    // A deck that is loading is not usable even if it still has a sound, so Play and End go dim
    // and stop acting.
    const bool usable = f.has_sound && !f.loading;
    l.base = in.tint ? Tone::tinted(*in.tint) : Tone(ToneKind::Grey);
    l.button = usable ? l.base : Tone(ToneKind::Dim);

    // The first match decides the colour: a fading deck also counts as playing, so orange has to
    // be tested before green, and a playing port that is also next stays green.
    if (f.ended || !usable) l.play = ToneKind::Dim;
    else if (f.fading) l.play = ToneKind::Orange;
    else if (f.playing) l.play = ToneKind::Green;
    else if (in.is_next) l.play = ToneKind::Yellow;
    else l.play = l.base;
    l.end = l.button;
    // Yellow marks the ended port, where Cue is the press that clears ENDED. A playing deck keeps
    // the base tone even while it is loading, matching cue_acts below.
    l.cue = f.ended ? Tone(ToneKind::Yellow) : f.playing ? l.base : l.button;
    l.seq = in.seq ? Tone(ToneKind::Blue) : l.base;
    l.fade = f.fading ? Tone(ToneKind::Orange) : f.playing ? l.base : l.button;

    // An error hides everything else. The artist comes before both the loading text and the file
    // name, but only when there is a sound or a load to name.
    if (f.error) l.title_line = *f.error;
    else if ((f.has_sound || f.loading) && in.artist) l.title_line = *in.artist;
    else if (f.loading_text) l.title_line = *f.loading_text;
    else if (f.has_sound) l.title_line = f.file_stem;
    l.title_colour = f.ended ? rgb(95, 95, 95) : kWhite;

    // Also in order of precedence, but not the title's: an ended deck with an error reads "ENDED"
    // here while its title line shows the error.
    if (f.ended) { l.state_word = "ENDED"; l.state_colour = rgb(110, 110, 110); }
    else if (f.loading) { l.state_word = "LOADING"; l.state_colour = rgb(173, 216, 230); }
    else if (f.error) { l.state_word = "ERROR"; l.state_colour = rgb(255, 0, 0); }
    else if (f.fading) { l.state_word = "FADING"; l.state_colour = rgb(255, 160, 40); }
    else if (f.playing) { l.state_word = "ON AIR"; l.state_colour = rgb(255, 90, 90); }
    else if (in.is_next) { l.state_word = "NEXT"; l.state_colour = kAmber; }
    else if (f.has_sound) { l.state_word = "READY"; l.state_colour = rgb(90, 220, 90); }

    l.seq_mark = in.seq && !f.ended && f.has_sound;
    if (f.has_sound && f.rate > 0) {
        // Both terms become doubles before the subtraction, since the unsigned counts would wrap
        // if the position passed the end; the max then shows 0. 441000 frames at 44100 with
        // position 132300 leave 10 - 3 = 7 seconds.
        const double left = double(f.frames) / f.rate - double(f.position) / f.rate;
        l.remaining = clock_text_up(std::max(left, 0.0));
    }
    if (in.seq_target) {
        l.seq_target_text = std::to_string(*in.seq_target + 1);
        l.seq_target_colour = kWhite;
    } else {
        l.seq_target_text = "X";
        l.seq_target_colour = rgb(255, 90, 90);
    }
    // Playing does not block Play: what a press does to a playing deck is settled when the action
    // is applied.
    l.play_acts = !f.ended && usable;
    l.end_acts = usable;
    // Cue does not ask for a usable deck, so it still acts while a load is under way if the deck
    // plays or has ended.
    l.cue_acts = f.playing || f.ended;
    l.fade_acts = f.playing && !f.fading;
    l.waveform_dimmed = f.ended;
    return l;
}

// --- geometry ------------------------------------------------------------------------

PortFrameGeometry port_frame_geometry(Rect R, float s, float list_height) {
    PortFrameGeometry g;
    // Vertical places are fractions of the height without the list band, so a taller list at the
    // same frame height squeezes every element. A 300 high frame with a 100 high list gives h 200:
    // Play spans 30 to 96 below the top, the buttons 104 to 152.
    const float h = R.height() - list_height;
    const float top = R.min.y;
    const float x1 = R.min.x + 10.0f * s, x2 = R.max.x - 10.0f * s, w = x2 - x1;
    g.title_y = top + 0.075f * h;
    g.play = {ImVec2(x1, top + 0.15f * h), ImVec2(x1 + 0.38f * w, top + 0.48f * h)};
    // The display stops 9 units short of Play's bottom edge: 3 are the gap and 6 the height of the
    // meter beneath it.
    g.display = {ImVec2(x1 + 0.38f * w + 8.0f * s, top + 0.15f * h), ImVec2(x2, top + 0.48f * h - 9.0f * s)};
    g.meter = {ImVec2(g.display.min.x, g.display.max.y + 3.0f * s), ImVec2(x2, top + 0.48f * h)};
    // Four buttons and three gaps of 8 fill the width exactly: w 200 at scale 1 gives 44 each,
    // starting every 52.
    const float bw = (w - 24.0f * s) / 4.0f;
    for (size_t i = 0; i < 4; ++i) {
        const float left = x1 + float(i) * (bw + 8.0f * s);
        g.buttons[i] = {ImVec2(left, top + 0.52f * h), ImVec2(left + bw, top + 0.76f * h)};
    }
    g.wave_box = {ImVec2(x1, top + 0.79f * h), ImVec2(x2, top + h - 8.0f * s)};
    return g;
}

// --- drawing ---------------------------------------------------------------------------

namespace {

ImGuiID port_id(const char* salt, size_t port) {
    ImGui::PushID(salt);
    // The salt keeps one port's display, waveform and frame apart, the number keeps the ports
    // apart. Adding 1 means port 0 does not hash a null pointer.
    const ImGuiID id = ImGui::GetID(reinterpret_cast<void*>(port + 1));
    ImGui::PopID();
    return id;
}

// Painted over a button drawn with an empty label, because the label sits left of centre to leave
// room for the target port's number and the small triangle below it.
void paint_seq_overlay(ImDrawList* draw, Rect r, const PortLook& look, float s) {
    const float bw = r.width(), rh = r.height();
    const float cy = (r.min.y + r.max.y) / 2.0f;
    paint_shadowed_text(draw, ImVec2(r.min.x + 0.4f * bw, cy), kCentre, "Seq", {FontFamily::Bold, 19.0f * s}, kWhite);
    const float x = r.max.x - 0.14f * bw;
    paint_text(draw, ImVec2(x, r.min.y + 0.3f * rh), kCentre, look.seq_target_text, {FontFamily::Bold, 13.0f * s},
               look.seq_target_colour);
    const float y = r.min.y + 0.62f * rh;
    draw->AddTriangleFilled(ImVec2(x - 5.0f * s, y - 3.0f * s), ImVec2(x + 5.0f * s, y - 3.0f * s),
                            ImVec2(x, y + 4.0f * s), rgb(230, 230, 230));
}

}  // namespace

void draw_port_frame(const PortFrameInput& in, PortActions& actions) {
    if (!in.deck) return;
    const float s = in.scale;
    const Rect R = in.rect;
    const auto port = uint64_t(in.port);
    // Read once, so colours, texts and the presses that act all follow the same reading of the
    // deck.
    const PortFacts facts = port_facts(*in.deck);
    const PortLook look = port_look(facts, in);
    const PortFrameGeometry g = port_frame_geometry(R, s, in.list_height);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The queue may already hold other ports' actions; this marks where this port's begin, for the
    // Tap inserted at the end.
    const size_t first_action = actions.size();

    // 1. The frame.
    draw->AddRectFilled(R.min, R.max, rgb(40, 40, 40), corner_radius(12.0f * s));
    const Stops frame_stops = in.tint ? tint_stops(*in.tint, 190, 120, 85)
                                      : Stops{rgb(190, 190, 190), rgb(120, 120, 120), rgb(85, 85, 85)};
    // The radius shrinks by the same 2 units as the rectangle, which keeps the dark rim even
    // around the corners.
    paint_gradient_rect(draw, shrink(R, 2.0f * s), 12.0f * s - 2.0f * s, frame_stops);

    // 2. A held selection waits for a port: the outline blinks, 0.4 s each.
    if (in.selection_held) {
        // The whole part of 2.5 times the clock changes every 0.4 s: at 1.0 s it is 2, bright, and
        // at 1.3 s it is 3, dark.
        const bool even = int64_t(std::floor(2.5 * ImGui::GetTime())) % 2 == 0;
        // Half of the 3 unit stroke falls outside its path, so the inset keeps the outline within
        // the frame.
        const Rect line = shrink(R, 1.0f + 1.5f * s);
        draw->AddRect(line.min, line.max, even ? rgb(240, 190, 40) : rgb(140, 100, 10), corner_radius(12.0f * s), 0,
                      3.0f * s);
    }

    // 3. Title and key hint.
    const float cx = (R.min.x + R.max.x) / 2.0f;
    paint_shadowed_text(draw, ImVec2(cx, g.title_y), kCentre, fmt::format("Port {}", in.port + 1),
                        {FontFamily::Proportional, 22.0f * s}, kWhite);
    // The key hint on a dark key cap: readable on any tint of the frame.
    paint_capped_text(draw, ImVec2(R.min.x + 12.0f * s, g.title_y), kLeftCentre, fmt::format("F{}", in.port + 5),
                      {FontFamily::Bold, 12.0f * s}, s);

    // 4. Play.
    if (tone_button(g.play, "Play", 30.0f * s, look.play, s).pressed && look.play_acts)
        actions.push_back({PortActionKind::Play, port, 0});

    // 5. The display.
    paint_dark_well(draw, g.display, s);
    {
        const Rect clip = shrink(g.display, 2.0f);
        // Long titles are cut at the well's edge. The pop below must stay paired with this push,
        // or the clipping would carry on into whatever is drawn next.
        draw->PushClipRect(clip.min, clip.max, true);
        const float dl = g.display.min.x, db = g.display.max.y;
        if (!look.title_line.empty())
            paint_text(draw, ImVec2(dl + 8.0f * s, g.display.min.y + 6.0f * s), kLeftTop, look.title_line,
                       {FontFamily::Bold, 17.0f * s}, look.title_colour);
        if (!look.state_word.empty())
            paint_text(draw, ImVec2(dl + 8.0f * s, db - 6.0f * s), kLeftBottom, look.state_word,
                       {FontFamily::Bold, 14.0f * s}, look.state_colour);
        if (look.seq_mark)
            paint_text(draw, ImVec2(dl + 8.0f * s + 70.0f * s, db - 6.0f * s), kLeftBottom, "SEQ",
                       {FontFamily::Proportional, 12.0f * s}, rgb(110, 150, 255));
        if (look.remaining)
            paint_text(draw, ImVec2(g.display.max.x - 8.0f * s, db - 4.0f * s), kRightBottom, *look.remaining,
                       {FontFamily::Bold, 26.0f * s}, look.title_colour);
        draw->PopClipRect();
    }

    // 6. The display's clicks: a tap with a held selection, the port menu
    // on a secondary click.
    const Sensed display = sense_area(g.display, port_id("port_disp", in.port));
    if (display.pressed && in.selection_held) actions.push_back({PortActionKind::Tap, port, 0});
    const std::string menu_id = fmt::format("port_menu{}", in.port);
    // OpenPopup and BeginPopup must see the same name under the same ID stack. The port number in
    // it keeps each port's menu its own.
    if (display.secondary) ImGui::OpenPopup(menu_id.c_str());
    if (ImGui::BeginPopup(menu_id.c_str())) {
        switch (dialogs::draw_port_menu(facts.has_sound)) {
            case dialogs::PortMenuChoice::LoadFiles: actions.push_back({PortActionKind::LoadFiles, port, 0}); break;
            case dialogs::PortMenuChoice::Eject: actions.push_back({PortActionKind::Eject, port, 0}); break;
            case dialogs::PortMenuChoice::None: break;
        }
        // Belongs inside the if: ImGui wants EndPopup only after a BeginPopup that returned true.
        ImGui::EndPopup();
    }

    // 7. The meter.
    paint_level_meter(draw, g.meter, facts.meter, s);

    // 8. End, Cue, Seq, Fade.
    const float bf = 19.0f * s;
    // The button call stays left of the && because it also draws: with the test first, a button
    // that does not act would vanish instead of showing dim.
    if (tone_button(g.buttons[0], "End", bf, look.end, s).pressed && look.end_acts)
        actions.push_back({PortActionKind::End, port, 0});
    if (tone_button(g.buttons[1], "Cue", bf, look.cue, s).pressed && look.cue_acts)
        actions.push_back({PortActionKind::Cue, port, 0});
    // Seq has no condition, so the flag can be set on an empty port as well.
    if (tone_button(g.buttons[2], "", bf, look.seq, s).pressed) actions.push_back({PortActionKind::Seq, port, 0});
    paint_seq_overlay(draw, g.buttons[2], look, s);
    if (tone_button(g.buttons[3], "Fade", bf, look.fade, s).pressed && look.fade_acts)
        actions.push_back({PortActionKind::Fade, port, 0});

    // 9. The waveform box.
    paint_dark_well(draw, g.wave_box, s);
    // An ended sound is covered with a dark veil and takes no seeking; Cue has to clear ENDED
    // first.
    if (in.deck->sound) {
        const Rect strip = shrink(g.wave_box, 3.0f * s);
        draw_waveform_strip(draw, strip, *in.deck->sound, s);
        if (look.waveform_dimmed)
            draw->AddRectFilled(strip.min, strip.max, rgb(0, 0, 0, 170));
        else
            seek_on_waveform(strip, *in.deck->sound, port_id("port_wave", in.port), s);
    }

    // Runs before the frame senses its click so that the list rows get theirs first.
    if (in.over_frame) in.over_frame();

    // The frame's own click is sensed last, so every control drawn on it
    // lies in front of it; its Tap still comes first among the port's
    // actions.
    const Sensed frame = sense_area(R, port_id("port_frame", in.port));
    // Kept as an index because the pushes above may have moved the vector's storage. With 2
    // actions from earlier ports and a Cue from this one at index 2, the Tap takes index 2 and the
    // Cue moves to 3.
    if (frame.pressed && in.selection_held)
        actions.insert(actions.begin() + std::ptrdiff_t(first_action), PortAction{PortActionKind::Tap, port, 0});
}

}  // namespace vyr::views
