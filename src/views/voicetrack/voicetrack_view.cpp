// The voice-track view, one frame: the lanes kept in step with the
// playlist, the header with the tabs and link buttons, the status line,
// the canvas, the transport row, the bottom row with the sliders, SAVE and
// Discard, and the question before an unsaved take is dropped.
#include "views/voicetrack/voicetrack_view.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app_state.h"
#include "util/log.h"
#include "views/paint.h"
#include "views/production/view_helpers.h"
#include "views/text_fit.h"
#include "views/view_hooks.h"
#include "views/voicetrack/voicetrack_canvas.h"
#include "views/voicetrack/voicetrack_lanes.h"
#include "views/voicetrack/voicetrack_record.h"
#include "views/voicetrack/voicetrack_save.h"
#include "views/voicetrack/voicetrack_timeline.h"
#include "views/voicetrack/voicetrack_transport.h"

namespace vyr::views {

namespace {

using Kind = playlist::ItemState::Kind;

float rnd(float v) { return std::round(v); }

// A row of buttons: 24 points, and never less than a button's text needs
// (at the smallest window 24 points cut the descenders of its labels).
float button_row_height(float scale) { return std::max(rnd(24.0f * scale), std::ceil(ImGui::GetFrameHeight())); }

constexpr ImU32 kFine = rgb(90, 220, 90);
constexpr ImU32 kRecRed = rgb(255, 60, 60);
constexpr ImU32 kInfo = rgb(235, 235, 235);
// Serves as both the popup's title and its ImGui identifier, so the open test, the opening and the
// modal itself must all use this one string.
constexpr const char* kQuestion = "Discard the unsaved take?";

// Centres one line of text in the cell. The cursor is put back afterwards, so drawing into a cell
// does not shift the layout of what follows.
void text_in(const Rect& cell, const std::string& text, ImU32 colour) {
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    ImGui::SetCursorScreenPos(ImVec2(cell.min.x, cell.min.y + (cell.height() - h) * 0.5f));
    // Cut to the cell with "…", whole on hover, rather than clipped mid-letter.
    ImGui::PushClipRect(cell.min, cell.max, true);
    fitted_text(text, colour, cell.width());
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(keep);
}

// Goes along when a recording is stopped. It resolves to the minute, so two takes stopped within
// the same minute get the same text.
std::string local_minute(const app::AppState& s) {
    return format_local_time(std::time_t(s.unix_ns() / 1'000'000'000), "%Y-%m-%d %H%M");
}

// Sets left_view when the tabs lead away from this view; the caller must then draw nothing more of
// it in this frame.
void header_row(app::AppState& s, float scale, bool& left_view) {
    auto& vt = s.voice_track;
    const auto cells = split_row({1.4f, 0.7f, 3.2f, 0.7f}, button_row_height(scale), scale);
    const bool recording = vt.recording.has_value();
    if (edit_voice_tabs(cells[0], true, !recording, scale)) {
        // The preview is stopped before the mode changes, as STOP will no longer be on screen to
        // end it.
        audioio::stop_mix(vt.mix_player);
        s.production_view.voice_mode = false;
        left_view = true;
        return;
    }
    const HeaderTexts h = header_texts(s);
    const bool back = button_in_rect("vt_link_back", cells[1], h.back && !recording, "\u25C0 Link");
    text_in(cells[2], h.title, kWhite);
    const bool forward = button_in_rect("vt_link_fwd", cells[3], h.forward && !recording, "Link \u25B6");
    // The anchor moves here only when ask_before_drop returns true. Cause and target go along with
    // the call because the user's answer, if one is needed, arrives through drop_question.
    if (back && h.back && ask_before_drop(vt, DropCause::LinkBack, h.back)) vt.anchor = h.back;
    if (forward && h.forward && ask_before_drop(vt, DropCause::LinkForward, h.forward)) vt.anchor = h.forward;
}

void status_line(const VoiceTrackState& vt, const RecordingView& rec) {
    bool any = false;
    auto item = [&](const std::string& text, ImU32 colour) {
        if (any) ImGui::SameLine();
        // The width is read after SameLine, so each text is fitted to what the ones before it have
        // left over.
        fitted_text(text, colour, ImGui::GetContentRegionAvail().x);
        any = true;
    };
    if (rec.running) {
        item("\u25CF REC", kRecRed);
        item(vt_time_text(rec.seconds, false), kWhite);
    }
    const StatusText st = status_text(vt);
    if (st.text) item(*st.text, st.error ? kAmber : kFine);
    // With nothing to say an empty line is still laid out; otherwise the canvas, which starts at
    // the cursor below, would jump up and down as messages come and go.
    if (!any) ImGui::NewLine();
}

void transport_row(app::AppState& s, float scale, const RecordingView& rec) {
    auto& vt = s.voice_track;
    const float height = rnd(46.0f * scale);
    const float gap = rnd(8.0f * scale);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Reserves the whole row in the layout. The buttons are then placed over it by absolute
    // position, and the cursor saved after this call is the one below the row.
    ImGui::Dummy(ImVec2(width, height));
    // Five buttons share the width with four gaps: 832 wide with gaps of 8 gives (832 - 32) / 5 =
    // 160 each.
    const float bw = (width - 4.0f * gap) / 5.0f;
    // Taken once per frame, so what is painted and what a click may do rest on the same snapshot.
    const auto buttons = transport_buttons(vt, ImGui::GetTime());
    ImDrawList* draw = ImGui::GetWindowDrawList();
    std::optional<int> clicked;
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    for (int k = 0; k < 5; ++k) {
        const Rect r{ImVec2(origin.x + float(k) * (bw + gap), origin.y),
                     ImVec2(origin.x + float(k) * (bw + gap) + bw, origin.y + height)};
        ImGui::SetCursorScreenPos(r.min);
        // Every button carries the label "b"; the pushed row name and index are what keep their
        // ImGui identifiers apart.
        ImGui::PushID("vt_transport");
        ImGui::PushID(k);
        // ImGui does not accept an invisible button of zero size, hence the minimum of 1. It also
        // knows nothing of the disabled state, so hover, hold and click are each combined with
        // b.enabled below.
        const bool pressed = ImGui::InvisibleButton("b", ImVec2(std::max(bw, 1.0f), std::max(height, 1.0f)));
        const bool hovered = ImGui::IsItemHovered();
        const bool held = ImGui::IsItemActive();
        ImGui::PopID();
        ImGui::PopID();
        const auto& b = buttons[size_t(k)];
        paint_tone_button(draw, r, b.label, 18.0f * scale, b.tone, b.enabled && hovered, b.enabled && held, scale);
        if (!b.enabled) cover_tone_button(draw, r, scale);
        if (k == kRecord && rec.running)
            draw->AddCircleFilled(ImVec2(r.min.x + 16.0f * scale, (r.min.y + r.max.y) * 0.5f), 6.0f * scale,
                                  rgb(230, 40, 40));
        if (pressed && b.enabled) clicked = k;
    }
    ImGui::SetCursorScreenPos(keep);
    // Enter stands in for NEXT during a take and overrides a click from the same frame. The false
    // turns key repeat off, so holding the key counts once.
    if (rec.running && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) clicked = kNext;
    if (!clicked) return;
    switch (*clicked) {
        case kPlayLink: play_link(vt); break;
        case kNoVt: play_no_vt(vt); break;
        case kNext:
            // Checked again because Enter sets clicked without looking at the button's state; a
            // take whose NEXT is already marked ignores it.
            if (buttons[kNext].enabled) mark_next_in(vt);
            break;
        case kStop:
            // A running take comes first; only without one does STOP end the preview.
            if (vt.recording) {
                stop_voicetrack_recording(vt, local_minute(s));
            } else {
                audioio::stop_mix(vt.mix_player);
            }
            break;
        case kRecord:
            if (vt.recording) {
                stop_voicetrack_recording(vt, local_minute(s));
            } else if (ask_before_drop(vt, DropCause::Record)) {
                start_voicetrack_recording(s, s.settings.record_device);
            }
            break;
    }
}

void bottom_row(app::AppState& s, float scale) {
    auto& vt = s.voice_track;
    const auto cells = split_row({1.2f, 1.2f, 2.0f, 1.2f, 1.0f}, button_row_height(scale), scale);
    // Each widget below sets its own screen position inside a cell, so the cursor is saved here
    // and restored once the row is drawn.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    const auto slider = [&](const Rect& cell, const char* label, auto&& body) {
        ImGui::SetCursorScreenPos(ImVec2(cell.min.x, cell.min.y + (cell.height() - ImGui::GetFrameHeight()) * 0.5f));
        ImGui::TextUnformatted(label);
        ImGui::SameLine();
        // The widget gets whatever the label leaves of the cell, and at least 1, since ImGui reads
        // a negative width as a distance from the right edge.
        ImGui::SetNextItemWidth(std::max(cell.max.x - ImGui::GetCursorScreenPos().x, 1.0f));
        body();
    };
    slider(cells[0], "Pre-roll", [&] {
        // DragScalar reads the value and both limits through untyped pointers, so all three must
        // really be double. AlwaysClamp holds the limits for typed values as well as for dragging.
        ImGui::DragScalar("##preroll", ImGuiDataType_Double, &vt.pre_roll, 0.2f, &kPreRollMin, &kPreRollMax,
                          "%.1f s", ImGuiSliderFlags_AlwaysClamp);
    });
    slider(cells[1], "Duck", [&] {
        // The upper limit of 0 dB matches duck_gain_of, which treats higher values as 0.
        ImGui::DragFloat("##duck", &vt.duck_db, 0.2f, -30.0f, 0.0f, "%.1f dB", ImGuiSliderFlags_AlwaysClamp);
    });
    text_in(cells[2], info_label(vt), kInfo);
    const bool recording = vt.recording.has_value();
    const bool saving = vt.save_job.has_value();
    // Saving needs a finished take, no other save under way and a playlist to receive it; Discard
    // asks for the same except the playlist.
    const bool can_save = vt.voice && !recording && !saving && s.player.playlist.has_value();
    const bool save = button_in_rect("vt_save", cells[3], can_save, "SAVE to playlist");
    const bool discard = button_in_rect("vt_discard", cells[4], vt.voice && !recording && !saving, "Discard");
    ImGui::SetCursorScreenPos(keep);
    if (discard) discard_voice_track(vt);
    if (save) save_voice_track(s);
}

// Must run every frame, since vt.question drives the popup: setting it opens the modal, and
// clearing it elsewhere closes the modal without an answer.
void drop_question(VoiceTrackState& vt, app::AppState& s) {
    if (vt.question && !ImGui::IsPopupOpen(kQuestion)) ImGui::OpenPopup(kQuestion);
    // EndPopup may be called only when this returned true, so the early return skips it, while
    // every path below reaches it.
    if (!ImGui::BeginPopupModal(kQuestion, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted("The voice take has not been saved to the playlist.");
    std::optional<bool> answer;
    if (ImGui::Button("Discard take")) answer = true;
    ImGui::SameLine();
    if (ImGui::Button("Keep take")) answer = false;
    if (!vt.question) ImGui::CloseCurrentPopup();
    if (answer) {
        // The return value tells whether the dropped take was to make room for a new recording,
        // which is then started here because it needs the application state.
        const bool record = answer_drop_question(vt, *answer);
        ImGui::CloseCurrentPopup();
        if (record) start_voicetrack_recording(s, s.settings.record_device);
    }
    ImGui::EndPopup();
}

}  // namespace

HeaderTexts header_texts(const app::AppState& s) {
    HeaderTexts h;
    const auto& vt = s.voice_track;
    const playlist::Playlist* pl = s.player.playlist ? &*s.player.playlist : nullptr;
    if (!vt.anchor || !pl) {
        h.title = "Right-click a playlist item \u203A Voice track after this";
        return h;
    }
    const size_t a = *vt.anchor;
    std::string out = "-";
    // The anchor may lie past the playlist's end, so the index is tested first. Failed items and
    // notes are shown as "-" like a missing row.
    if (a < pl->items.size() && !pl->items[a].state.is(Kind::Failed) && !pl->items[a].state.is(Kind::Note))
        out = pl->items[a].title;
    const NextOfAnchor next = next_of_anchor(pl, a);
    const std::string next_title = next.row ? pl->items[*next.row].title : std::string("-");
    h.title = fmt::format("{} \u2192 {}{}", out, next_title, next.skipped_voice_track ? "  (has a voice track)" : "");
    h.back = link_back_target(pl, a);
    // Forward leads to the very row shown as NEXT, which thereby becomes the next link's OUT.
    h.forward = next.row;
    return h;
}

// The first match wins: the input's error, then the view's own message, then a missing preview
// output. A message left in vt.status therefore hides the output's trouble.
StatusText status_text(const VoiceTrackState& vt) {
    // A running take whose input reported an error says so; it keeps what
    // arrives, and STOP keeps what was recorded.
    if (auto failed = voicetrack_recording_error(vt)) return {failed, true};
    if (vt.status) return {vt.status, vt.status_is_error};
    if (!vt.mix_player.stream) {
        if (vt.mix_player.error) return {vt.mix_player.error, true};
        return {std::string("No preview output: choose one in Config (Ctrl+Q) \u203A Input/Output"), true};
    }
    return {};
}

std::string info_label(const VoiceTrackState& vt) {
    if (!vt.voice) return {};
    return fmt::format("Voice {} at {} \u00b7 Next in at {}", vt_time_text(voice_length(vt), false),
                       vt_time_text(vt.voice_start), vt_time_text(next_start(vt)));
}

RecordingView recording_view(VoiceTrackState& vt, float canvas_width) {
    RecordingView rec;
    if (!vt.recording) return rec;
    rec.running = true;
    rec.seconds = voicetrack_recorded_seconds(vt);
    const double x0 = vt.record_start, x1 = vt.record_start + rec.seconds;
    // The take's share of the visible span in pixels: 30 s in a span of 120 s on a canvas 800 wide
    // makes 200 peaks.
    const double px = (x1 - x0) / vt.view_span * double(canvas_width);
    // Testing for a positive value first keeps negative numbers and NaN out of the conversion to
    // unsigned. At least one peak is asked for, even when the take has only just begun.
    const uint64_t n = std::max<uint64_t>(px > 0.0 ? uint64_t(px) : 0, 1);
    rec.peaks = voicetrack_recording_peaks(vt, n);
    return rec;
}

void show_voicetrack_view(app::AppState& s, Rect area, float scale) {
    auto& vt = s.voice_track;
    // The device, the anchor and the finished lane jobs are dealt with before any drawing, so the
    // whole frame shows one up-to-date state.
    follow_mix_device(s);
    if (vt.anchor) follow_anchor(s);
    take_lane_results(s);

    ImGui::SetCursorScreenPos(area.min);
    ImGui::BeginChild("voicetrack", ImVec2(std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    bool left_view = false;
    header_row(s, scale, left_view);
    if (left_view) {
        // ImGui requires an EndChild for every BeginChild, on this early way out too.
        ImGui::EndChild();
        return;
    }
    const float width = ImGui::GetContentRegionAvail().x;
    // Computed once and shared by the status line, the canvas and the transport row. The width is
    // the one the canvas is drawn with, which makes it about one peak per pixel.
    RecordingView rec = recording_view(vt, width);
    status_line(vt, rec);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The canvas gives up what the bottom row needs beyond its 24 points.
    const float taller = button_row_height(scale) - rnd(24.0f * scale);
    // At scale 0.8 the 24 points round to 19; if a frame needs 22, the canvas height is worked out
    // from 3 pixels less.
    const float height = canvas_height(ImGui::GetContentRegionAvail().y - taller, scale);
    draw_voicetrack_canvas(vt, Rect{top, ImVec2(top.x + width, top.y + height)}, scale, rec);
    ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + height + ImGui::GetStyle().ItemSpacing.y));
    transport_row(s, scale, rec);
    bottom_row(s, scale);
    // Comes after the rows whose clicks can raise the question, so the popup can open in the same
    // frame.
    drop_question(vt, s);
    ImGui::EndChild();
}

}  // namespace vyr::views
