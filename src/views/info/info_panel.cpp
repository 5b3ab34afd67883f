// The info panel band and the clock bar: see info_panel.h.
//
//   geometry and sizes ... the plain decisions
//   info panel ........... band, on-air box, value boxes, clock box, title box
//   clock bar ............ weather duties, countdown, texts, placement
#include "views/info/info_panel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app_state.h"
#include "player/playlist_player.h"
#include "views/paint.h"
#include "views/ports/waveform_strip.h"
#include "views/text_fit.h"
#include "weather/weather.h"

namespace vyr::views {

namespace {

constexpr ImU32 kBand = rgb(10, 20, 150);
constexpr ImU32 kClockRed = rgb(255, 90, 90);
constexpr ImU32 kTitleDetail = rgb(190, 205, 255);

Rect rect_of(float x0, float y0, float x1, float y1) { return Rect{ImVec2(x0, y0), ImVec2(x1, y1)}; }
ImVec2 centre_of(Rect r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

// UTF-8 characters, not bytes: a value such as "1:01" sizes by what shows.
size_t characters(std::string_view text) {
    size_t n = 0;
    // A continuation byte has the bit pattern 10xxxxxx, so masking with 0xC0 leaves out every byte
    // but the first of a character. An "é" of two bytes counts once, and an empty text gives 0.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

// --- geometry and sizes -----------------------------------------------------------

InfoPanelBoxes info_panel_boxes(Rect band, float s) {
    // The four value boxes and their three margins add up to exactly the on-air box's width, so
    // both rows of the left column end at the same x. The title box has no share of its own and
    // takes what is left. With s = 1 and an inner width of 1900, the on-air box is 665 wide, each
    // value box (665 - 24) / 4 = 160.25, the clock 494 and the title 1900 - 665 - 494 - 16 = 725.
    // Changing the 0.35 or 0.26 share therefore moves the title's left edge.
    const float M = 8.0f * s, G = 6.0f * s;
    InfoPanelBoxes b;
    b.inner = rect_of(band.min.x + 10.0f * s, band.min.y + M, band.max.x - 10.0f * s, band.max.y - M);
    const float wi = b.inner.width(), hi = b.inner.height();
    const float left = b.inner.min.x, top = b.inner.min.y, bottom = b.inner.max.y;
    b.on_air = rect_of(left, top, left + 0.35f * wi, top + 0.3f * hi);
    const float value_w = (0.35f * wi - 3.0f * M) / 4.0f;
    for (size_t k = 0; k < 4; ++k) {
        const float x = left + float(k) * (value_w + M);
        b.values[k] = rect_of(x, b.on_air.max.y + G, x + value_w, bottom);
    }
    b.clock = rect_of(b.on_air.max.x + M, top, b.on_air.max.x + M + 0.26f * wi, bottom);
    b.title = rect_of(b.clock.max.x + M, top, b.inner.max.x, bottom);
    return b;
}

float value_text_size(Rect box, std::string_view text) {
    // Counting at least four characters keeps a short value such as "0" from being drawn larger
    // than "1:01" for want of width, and rules out a division by zero on an empty text. In a box
    // 160 wide and 87 high, eight characters give 147.2 / 4.48, about 32.9, which is less than the
    // height's 53.9, so the width decides.
    const float n = float(std::max<size_t>(characters(text), 4));
    const float size = std::min(0.62f * box.height(), 0.92f * box.width() / (n * 0.56f));
    return std::max(size, 4.0f);
}

float clock_text_size(Rect box, float inner_height, std::string_view text) {
    // The minimum of one byte keeps an empty text from dividing by zero. Bytes equal characters
    // only for plain ASCII, so a text with longer characters would come out smaller than its width
    // needs. Unlike the value boxes' size, this one has no lower limit.
    const float b = float(std::max<size_t>(text.size(), 1));
    return std::min(0.5f * inner_height, box.width() / (b * 0.56f));
}

std::optional<float> intro_fraction(const std::optional<double>& item_intro, const std::optional<double>& deck_intro,
                                    double seconds) {
    // The item's intro wins as soon as it is present, even when it is zero; the deck's is looked
    // at only when the item has none.
    const std::optional<double>& intro = item_intro ? item_intro : deck_intro;
    if (!intro) return std::nullopt;
    // The floor of a millisecond keeps a sound of no length from dividing by zero. The NaN test
    // comes before the clamp because a NaN passes through std::clamp unchanged. An intro of 12
    // seconds in a sound of 240 gives 0.05, a longer intro than the sound gives 1, and a negative
    // one gives 0.
    const double d = std::max(seconds, 0.001);
    const double f = *intro / d;
    return float(std::clamp(std::isnan(f) ? 0.0 : f, 0.0, 1.0));
}

float title_fit_factor(size_t lines, float height, float s,
                       const std::function<float(size_t, float)>& line_height) {
    // Whole steps, so the last try is exactly 0.6 and there are nine at most.
    float f = 1.0f;
    for (int step = 0; step <= 8; ++step) {
        f = 1.0f - 0.05f * float(step);
        float needed = 0;
        // Each line is measured again at every factor, because a smaller face can wrap into fewer
        // rows. The spacing is added after the last line too, just as draw_title_box advances.
        // When even the last step needs too much height, 0.6 is returned all the same and the
        // caller's clip rectangle cuts the rest.
        for (size_t i = 0; i < lines; ++i) needed += line_height(i, f) + 2.0f * s * f;
        if (needed <= height) break;
    }
    return f;
}

bool clock_bar_weather_step(weather::WeatherState& record, const std::string& place_setting, bool& started) {
    // The record is brought up to date first and on every call, so a later change of place still
    // reaches it after `started` is set. `started` is not reset here: blanking the place and
    // filling it in again does not ask for a second thread.
    sync_weather_place(record, place_setting);
    if (started || weather::trim_blanks(place_setting).empty()) return false;
    started = true;
    return true;
}

// --- info panel -------------------------------------------------------------------------

namespace {

void draw_on_air_box(app::AppState& state, ImDrawList* draw, Rect box, float s) {
    paint_dark_well(draw, box, s);
    auto ctx = app::player_context(state);
    const auto deck = player::on_air_playlist_deck(ctx);
    // The well is already painted, so the box stays visible but empty when no playlist deck is on
    // air or the deck has no sound. Everything below relies on `d.sound` being set.
    if (!deck || !state.decks[*deck].sound) return;
    const engine::Deck& d = state.decks[*deck];
    const Rect wave = shrink(box, 3.0f * s);
    // The same strip as a port's: the picture, then the drag that seeks.
    draw_port_next_line(draw, wave, *d.sound, s);
    draw_port_waveform(wave, *d.sound, ImGui::GetID("##info_on_air"), s);
    std::optional<double> item_intro;
    const auto& pl = state.player.playlist;
    // The deck holds only an index into the playlist, so it is checked against the current item
    // count before use. If the item or its cue is missing, `item_intro` stays empty and the deck's
    // own cue decides.
    if (d.playlist_item && pl && *d.playlist_item < pl->items.size() && pl->items[*d.playlist_item].cue)
        item_intro = pl->items[*d.playlist_item].cue->intro;
    const std::optional<double> deck_intro = d.cue ? d.cue->intro : std::nullopt;
    // The amber bar is 3 scaled pixels high along the bottom edge of the waveform and is drawn
    // after it, so that it lies on top.
    if (const auto f = intro_fraction(item_intro, deck_intro, d.sound->seconds())) {
        draw->AddRectFilled(ImVec2(wave.min.x, wave.max.y - 3.0f * s),
                            ImVec2(wave.min.x + *f * wave.width(), wave.max.y), kAmber);
    }
}

void draw_value_boxes(const control::InfoTexts& t, const InfoPanelBoxes& b, ImDrawList* draw, float s) {
    // The order must match that of `b.values` and of `labels`, since one index serves all three.
    // Index 2 is the value whose label changes, and the only one that turns amber.
    const std::string* values[4] = {&t.total, &t.up, &t.third, &t.end_time};
    const std::string_view labels[4] = {"Total", "Up", t.third_label, "End Time"};
    for (size_t k = 0; k < 4; ++k) {
        const Rect box = b.values[k];
        paint_framed_panel(draw, box, s);
        const ImVec2 c = centre_of(box);
        const ImU32 colour = k == 2 && t.in_intro ? kAmber : kWhite;
        // The value sits slightly above the box's middle to leave room for the label in the bottom
        // left corner.
        paint_text(draw, ImVec2(c.x, c.y - 5.0f * s), kCentre, *values[k],
                   FontSpec{FontFamily::Bold, value_text_size(box, *values[k])}, colour);
        paint_text(draw, ImVec2(box.min.x + 4.0f * s, box.max.y - 3.0f * s), kLeftBottom, labels[k],
                   FontSpec{FontFamily::Proportional, 13.0f * s}, kLabelBlue);
    }
}

void draw_clock_box(app::AppState& state, InfoPanelState& view, const InfoPanelBoxes& b, ImDrawList* draw, float s) {
    const control::InfoTexts& t = view.texts;
    const Rect box = b.clock;
    paint_framed_panel(draw, box, s);
    float level = 0.0f;
    // The one meter stands for all decks by showing the loudest of them; with no deck above zero
    // it stays at 0.
    for (const auto& d : state.decks) level = std::max(level, d.meter);
    const float meter_left = box.min.x + 4.0f * s;
    paint_level_meter(draw, rect_of(meter_left, box.max.y - 13.0f * s, meter_left + box.width() - 8.0f * s,
                                    box.max.y - 4.0f * s),
                      level, s);
    paint_shadowed_text(draw, centre_of(box), kCentre, t.clock,
                        FontSpec{FontFamily::Bold, clock_text_size(box, b.inner.height(), t.clock)},
                        t.clock_red ? kClockRed : kWhite);

    // The inset is 3 pixels at any scale, unlike the other distances here.
    const Rect clip = shrink(box, 3.0f);
    draw->PushClipRect(clip.min, clip.max, true);
    // A line wider than the box keeps its beginning, which says what the
    // message is about, and ends in "…"; hovering it shows it whole.
    const float left = box.min.x + 6.0f * s, right = box.max.x - 6.0f * s;
    // Clearing keeps the string's capacity, so appending the same length again needs no
    // allocation.
    view.clock_top_line.clear();
    fmt::format_to(std::back_inserter(view.clock_top_line), "{}  ·  {}", t.clock_label, t.line1);
    const BoxedLine top = paint_boxed_line(draw, left, right, box.min.y + 6.0f * s, 0.0f, view.clock_top_line,
                                           FontSpec{FontFamily::Proportional, 13.0f * s},
                                           t.alert ? kAlertRed : kLabelBlue);
    // The line is placed 15 scaled pixels above the box's bottom, which is 2 above the top of the
    // level meter at 13.
    const BoxedLine bottom = paint_boxed_line(draw, left, right, box.max.y - 6.0f * s - 9.0f * s, 1.0f, t.line2,
                                              FontSpec{FontFamily::Proportional, 13.0f * s}, kLabelBlue);
    draw->PopClipRect();
    whole_on_hover(top.rect, top.cut, view.clock_top_line);
    whole_on_hover(bottom.rect, bottom.cut, t.line2);
}

// Both the fitting and the drawing in draw_title_box take their fonts from here, so the measured
// heights are those of the drawn lines.
FontSpec title_font(size_t line, float s, float f) {
    // Never below the smallest readable size, however much the box shrinks
    // the title.
    return line == 0 ? FontSpec{FontFamily::Bold, drawn_text_px(26.0f * s * f)}
                     : FontSpec{FontFamily::Proportional, drawn_text_px(14.0f * s * f)};
}

// Measures the same shortened text that draw_title_box draws, with the same wrap width; if the two
// differed, lines would overlap or leave gaps. A missing font measures as zero, so its line takes
// up only the spacing.
ImVec2 wrapped_size(const std::string& text, const FontSpec& spec, float wrap) {
    ImFont* font = font_for(spec);
    if (!font) return ImVec2(0, 0);
    const std::string_view drawn = wrapped_drawn_text(font, spec.size, text, wrap);
    return font->CalcTextSizeA(spec.size, FLT_MAX, wrap, drawn.data(), drawn.data() + drawn.size());
}

void draw_title_box(const control::InfoTexts& t, Rect box, ImDrawList* draw, float s) {
    paint_framed_panel(draw, box, s);
    if (t.title.empty()) return;
    const float G = 6.0f * s;
    const Rect area = rect_of(box.min.x + 12.0f * s, box.min.y + G, box.max.x - 12.0f * s, box.max.y - G);
    // Dear ImGui takes a wrap width of zero as no wrapping, so a box too narrow for its insets
    // still wraps at one pixel.
    const float wrap = std::max(area.width(), 1.0f);
    const float f = title_fit_factor(t.title.size(), area.height(), s, [&](size_t i, float factor) {
        return wrapped_size(t.title[i], title_font(i, s, factor), wrap).y;
    });
    // Needed for a title that is still too high at the smallest factor: its last lines are cut at
    // the frame.
    const Rect clip = shrink(box, 3.0f);
    draw->PushClipRect(clip.min, clip.max, true);
    float y = area.min.y;
    for (size_t i = 0; i < t.title.size(); ++i) {
        const FontSpec spec = title_font(i, s, f);
        ImFont* font = font_for(spec);
        const std::string& line = t.title[i];
        if (font) {
            const std::string_view drawn = wrapped_drawn_text(font, spec.size, line, wrap);
            draw->AddText(font, spec.size, ImVec2(area.min.x, y), i == 0 ? kWhite : kTitleDetail, drawn.data(),
                          drawn.data() + drawn.size(), wrap);
        }
        y += wrapped_size(line, spec, wrap).y + 2.0f * s * f;
    }
    draw->PopClipRect();
}

}  // namespace

void draw_info_panel(app::AppState& state, Rect band, float scale) {
    InfoPanelState& view = state.info_panel;
    // The texts are rebuilt before any box is drawn, since the value, clock and title boxes all
    // read them from `view.texts`.
    control::build_info_texts(state, view.texts);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(band.min, band.max, kBand);
    const InfoPanelBoxes boxes = info_panel_boxes(band, scale);
    draw_on_air_box(state, draw, boxes.on_air, scale);
    draw_value_boxes(view.texts, boxes, draw, scale);
    draw_clock_box(state, view, boxes, draw, scale);
    draw_title_box(view.texts, boxes.title, draw, scale);
}

// --- clock bar --------------------------------------------------------------------------------

void draw_clock_bar(app::AppState& state, Rect bar, float scale) {
    InfoPanelState& view = state.info_panel;
    const std::string& place = state.settings.weather_place;
    // The record's place is already in step when the thread starts, because the step runs first.
    // Without a weather record the step is skipped and the side text below falls back to the date.
    if (state.weather && clock_bar_weather_step(*state.weather, place, state.weather_started))
        weather::start_weather_thread(state.weather, weather::weather_config(state.settings));

    const timed::LocalMoment now = app::local_now(state);
    if (state.weather) weather_display_text(*state.weather, place, now.date, view.side_text);
    else date_text(now.date, view.side_text);

    ImDrawList* draw = ImGui::GetWindowDrawList();
    paint_framed_panel(draw, bar, scale);

    const HourCountdown countdown = hour_countdown(now.second);
    const ImU32 colour = countdown.last_minute ? kCountdownRed : kAmber;
    // Measures in the bold family, the one the runs are drawn with below, so the extents match
    // what appears.
    const MeasureText measure = [](std::string_view text, float size) {
        ImFont* font = font_for(FontSpec{FontFamily::Bold, size});
        return font ? font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()) : ImVec2(0, 0);
    };
    // The layout takes up to two passes: the texts are laid out at the first size to learn their
    // widths, and again only if fitting them to the bar gives another size.
    const float first = 0.62f * bar.height();
    draw_clock(view.clock_texts, countdown.minutes, countdown.seconds, colour, measure, view.side_text, now, first);
    const auto widths = [&] {
        std::array<float, 4> w{};
        for (size_t i = 0; i < 4; ++i) w[i] = view.clock_texts[i].width;
        return w;
    };
    const float available = (bar.max.x - 14.0f * scale) - (bar.min.x + 14.0f * scale);
    auto w = widths();
    const float fitted = clock_bar_fit(first, available, w[0] + w[1] + w[2] + w[3], scale);
    if (fitted != first) {
        draw_clock(view.clock_texts, countdown.minutes, countdown.seconds, colour, measure, view.side_text, now,
                   fitted);
        // The widths must be read again here, or the positions would be computed for the larger
        // texts of the first pass.
        w = widths();
    }

    const auto xs = clock_bar_positions(bar.min.x, bar.max.x, scale, w);
    const float middle = (bar.min.y + bar.max.y) * 0.5f;
    for (size_t i = 0; i < 4; ++i) {
        const LaidOutText& t = view.clock_texts[i];
        float x = xs[i];
        for (uint32_t r = 0; r < t.run_count; ++r) {
            const TextRun& run = t.runs[r];
            // Each run is centred on the bar's middle by its own height, so the small " to the
            // hour" lines up with the larger digits. `x` advances even when the font is missing,
            // which keeps the next run in its place.
            if (ImFont* font = font_for(FontSpec{FontFamily::Bold, run.size}))
                draw->AddText(font, run.size, ImVec2(x, middle - run.extent.y * 0.5f), run.colour, run.text.data(),
                              run.text.data() + run.text.size());
            x += run.extent.x;
        }
    }
    // The frame loop asks for the next frame well within a quarter of a
    // second on its own, so the seconds keep moving without input.
}

}  // namespace vyr::views
