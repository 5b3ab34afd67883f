// The playlist view: what a content pane shows when it holds the playlist.
// One frame, in order: the pane's fill and outline, the header's eight
// labels, the pane's own click sensing and menu (under everything drawn
// later, so only its empty places answer), the empty text, the on-air row,
// the estimated starts and the fader list, the follow state, the rows in a
// scroll area, the finish of a row drag, the scroll bookkeeping, the bottom
// bar, and then the actions the rows and menus asked for.
//
//   pane sensing ..... clicks on the pane's and the list's empty places
//   scrolling ........ the offset the list takes this frame (follow, wheel,
//                      content drag)
//   bottom bar ....... the insert prompt and the scrolled-away countdown
//   draw_playlist_view
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.h"
#include "app/playlist_edit.h"
#include "player/estimates.h"
#include "player/playlist_player.h"
#include "schedule/keys.h"
#include "views/paint.h"
#include "views/playlist/follow.h"
#include "views/playlist/playlist_actions.h"
#include "views/playlist/playlist_menu.h"
#include "views/playlist/playlist_rows.h"
#include "views/playlist/row_actions.h"
#include "views/playlist/row_logic.h"
#include "views/view_hooks.h"

namespace vyr::views {

namespace {

constexpr const char* kHeaderLabels[kColumnCount] = {"Fad", "Start", "Stop", "Start", "Artist - Title - Detail",
                                                     "Int/Dur", "Edit", "Done"};
constexpr const char* kEmptyText =
    "No playlist. Right-click here to open one, or set up the daily schedule in Config (Ctrl+Q).";
constexpr ImU32 kBarBright = rgb(240, 190, 40);
constexpr ImU32 kBarDark = rgb(170, 120, 10);
constexpr ImGuiWindowFlags kMenuFlags =
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings;

// --- pane sensing --------------------------------------------------------------

// Click sensing on a place every item submitted later in the window lies
// over. Whether the pointer is really on the empty place is known only
// once those items had their say (the last to claim the pointer keeps
// it), so the answer is read after them, in finish(). A touch that jumps
// to a place and presses in the same frame counts like a click.
class Background {
public:
    Background(Rect rect, ImGuiID id) : id_(id) {
        const ImRect bb(rect.min, rect.max);
        if (!(rect.width() > 0.0f) || !(rect.height() > 0.0f) || !ImGui::ItemAdd(bb, id)) return;
        added_ = true;
        if (ImGui::ItemHoverable(bb, id)) ImGui::SetItemAllowOverlap();
    }
    struct Result {
        bool clicked = false;
        bool secondary = false;
    };
    Result finish() const {
        Result out;
        if (!added_) return out;
        const ImGuiIO& io = ImGui::GetIO();
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const bool here = GImGui->HoveredId == id_;
        if (io.MouseClicked[0]) storage->SetBool(id_, here);
        if (io.MouseReleased[0] && storage->GetBool(id_)) {
            storage->SetBool(id_, false);
            out.clicked = here && io.MouseDragMaxDistanceSqr[0] <= kDragSlop * kDragSlop;
        }
        out.secondary = here && io.MouseClicked[1];
        return out;
    }

private:
    ImGuiID id_;
    bool added_ = false;
};

// A click on an empty place appends a held selection; a right-click opens
// the playlist menu.
void handle_background(app::AppState& s, const Background::Result& b, ImGuiID menu_id) {
    if (b.secondary) ImGui::OpenPopupEx(menu_id);
    if (b.clicked && s.selection) app::drop_selection_into_playlist(s, std::nullopt);
}

bool same_fader_devices(const schedule::Settings& settings) {
    const auto name = [&](schedule::OutputKey key) {
        const size_t i = schedule::index_of(key);
        return i < settings.outputs.size() ? std::string_view(settings.outputs[i]) : std::string_view();
    };
    return name(schedule::OutputKey::PlA) == name(schedule::OutputKey::PlB);
}

// --- scrolling -------------------------------------------------------------------

// The list window's memory between frames, in the pane's storage.
struct ListMemory {
    ImGuiStorage* storage;
    ImGuiID window_key, drag_key, press_key;

    ImGuiWindow* window() const { return static_cast<ImGuiWindow*>(storage->GetVoidPtr(window_key)); }
    bool content_drag() const { return storage->GetBool(drag_key); }
};

// The offset the list is to take this frame, if it is to move: the follow
// target while following, with the wheel's and a content drag's movement
// of this frame on top of it (so that scrolling away shows); otherwise
// only a content drag moves it here (the toolkit applies the wheel).
std::optional<float> list_offset(const ListMemory& memory, std::optional<float> follow_offset, bool drag_allowed) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiWindow* window = memory.window();
    float wheel = 0.0f;
    float base = 0.0f;
    if (window) {
        base = window->Scroll.y;
        if (window->ScrollTarget.y < FLT_MAX) wheel = window->ScrollTarget.y - window->Scroll.y;
    }
    // The press itself moves nothing: a touch jumps to where it presses.
    const bool dragging = memory.content_drag() && io.MouseDown[0] && !io.MouseClicked[0] && drag_allowed;
    const float drag = dragging ? -io.MouseDelta.y : 0.0f;
    if (follow_offset) return *follow_offset + wheel + drag;
    if (drag != 0.0f) return base + wheel + drag;
    return std::nullopt;
}

// --- bottom bar --------------------------------------------------------------------

void paint_bar(ImDrawList* draw, Rect bar, float s, ImU32 fill, const std::string& text) {
    draw->AddRectFilled(bar.min, bar.max, fill, corner_radius(3.0f * s));
    draw->PushClipRect(bar.min, bar.max, true);
    // A notice wider than the bar (a long title in it) keeps its beginning.
    paint_boxed_line(draw, bar.min.x + 6.0f * s, bar.max.x - 6.0f * s, 0.5f * (bar.min.y + bar.max.y), 0.5f, text,
                     FontSpec{FontFamily::Bold, 15.0f * s}, rgb(0, 0, 0));
    draw->PopClipRect();
}

}  // namespace

void draw_playlist_view(app::AppState& s, Rect pane, float scale, const char* id) {
    ImGui::PushID(id);
    const float sc = scale;
    const ImGuiIO& io = ImGui::GetIO();
    const uint64_t now = s.now_ns();
    ImDrawList* draw = ImGui::GetWindowDrawList();

    // 1-2. Fill, outline and header.
    draw->AddRectFilled(pane.min, pane.max, rgb(0, 0, 0));
    draw->AddRect(ImVec2(pane.min.x + 0.5f, pane.min.y + 0.5f), ImVec2(pane.max.x - 0.5f, pane.max.y - 0.5f),
                  rgb(70, 70, 70), 2.0f, 0, 1.0f);
    const Rect R = shrink(pane, 3.0f * sc);
    const float W = R.width();
    const FontSpec header_font{FontFamily::Bold, 15.0f * sc};
    for (size_t c = 0; c < kColumnCount; ++c) {
        const float y = R.min.y + 12.0f * sc;
        if (Column(c) == Column::Title) {
            paint_text(draw, ImVec2(R.min.x + kColumnEdges[c] * W + 4.0f * sc, y), kLeftCentre, kHeaderLabels[c],
                       header_font, kWhite);
        } else {
            const float x = R.min.x + 0.5f * (kColumnEdges[c] + kColumnEdges[c + 1]) * W;
            paint_text(draw, ImVec2(x, y), kCentre, kHeaderLabels[c], header_font, kWhite);
        }
    }

    // 3-4. The pane's own clicks and menu.
    const ImGuiID menu_id = ImGui::GetID("pane_menu");
    // The pane's own items come only after the list, in other windows.
    handle_background(s, Background(pane, ImGui::GetID("pane")).finish(), menu_id);
    std::optional<PlaylistMenuChoice> choice;
    auto& player = s.player;
    if (ImGui::BeginPopupEx(menu_id, kMenuFlags)) {
        if (auto chosen = playlist_menu(player.playlist.has_value(), player.playlist && player.playlist->looping,
                                        s.follow_on_air))
            choice = chosen;
        ImGui::EndPopup();
    }

    // 5. No playlist.
    if (!player.playlist) {
        paint_text(draw, ImVec2(R.min.x + 8.0f * sc, R.min.y + 34.0f * sc), kLeftTop, kEmptyText,
                   FontSpec{FontFamily::Proportional, 15.0f * sc}, rgb(150, 150, 150));
        playlist_action(s, choice);
        ImGui::PopID();
        return;
    }

    // 6-11. What the rows show this frame.
    auto ctx = app::player_context(s);
    std::optional<size_t> on_air_row;
    if (const auto deck = player::on_air_playlist_deck(ctx)) on_air_row = s.decks[*deck].playlist_item;
    StartTimes starts;
    const player::WallTime wall{std::chrono::milliseconds(s.unix_ns() / 1'000'000)};
    const bool following = update_follow(s.follow_on_air, s.scrolled_away_since, now);
    const auto target = follow_target(on_air_row, player.next_item);
    const Rect list{ImVec2(R.min.x, R.min.y + 24.0f * sc), R.max};
    const std::optional<ImVec2> pointer =
        ImGui::IsMousePosValid() ? std::optional<ImVec2>(io.MousePos) : std::nullopt;
    const auto inside = [&](Rect r) {
        return pointer && pointer->x >= r.min.x && pointer->x <= r.max.x && pointer->y >= r.min.y &&
               pointer->y <= r.max.y;
    };
    const bool user_touch = inside(list) && (io.MouseWheel != 0.0f || io.MouseDown[0]);
    // Filled with the rows in view, once they are known.
    RowFaders faders;
    faders.split = !same_fader_devices(s.settings);

    // 12. The list.
    const float row_height = 64.0f * sc;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float pitch = row_height + spacing;
    ListMemory memory{ImGui::GetStateStorage(), ImGui::GetID("list_window"), ImGui::GetID("content_drag"),
                      ImGui::GetID("press_in_list")};
    if (io.MouseClicked[0]) {
        // Dragging the content scrolls it, except from the Fad column, whose
        // press-and-drag moves a row.
        const Rect fad_column{list.min, ImVec2(R.min.x + kColumnEdges[1] * W, R.max.y)};
        memory.storage->SetBool(memory.drag_key, inside(list) && !inside(fad_column) &&
                                                     GImGui->HoveredWindow == memory.window());
    } else if (!io.MouseDown[0]) {
        memory.storage->SetBool(memory.drag_key, false);
    }
    // A click in the list may make its row the next item, which moves the
    // follow target; jumping at once would put another row under the
    // pointer for the second click of a double click, which would then
    // start the wrong item. The list holds still for the double-click time.
    if (io.MouseClicked[0]) memory.storage->SetBool(memory.press_key, inside(list));
    const bool settling =
        memory.storage->GetBool(memory.press_key) && ImGui::GetTime() - io.MouseClickedTime[0] < io.MouseDoubleClickTime;
    const bool followed = following && target && !settling;
    const float target_offset = followed ? follow_offset(*target, pitch) : 0.0f;
    if (auto offset = list_offset(memory, followed ? std::optional<float>(target_offset) : std::nullopt,
                                  !s.row_drag.under_way()))
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(0.0f, *offset)));

    const bool countdown = !s.selection && s.scrolled_away_since && s.follow_on_air;
    const Rect bar{ImVec2(R.min.x, R.max.y - 34.0f * sc), ImVec2(R.max.x - 12.0f * sc, R.max.y)};
    std::vector<RowAction> actions;
    float offset = 0.0f, max_offset = 0.0f;
    bool bar_clicked = false, bar_hovered = false;

    ImGui::SetCursorScreenPos(list.min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 12.0f * sc);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const bool list_shown = ImGui::BeginChild("list", ImVec2(list.width(), list.height()), false);
    // The list took its padding and scroll bar as it began; the menus its
    // rows open are windows of their own and keep the look's padding, or
    // their last entry's descenders fall under the menu's edge.
    ImGui::PopStyleVar(2);
    if (list_shown) {
        memory.storage->SetVoidPtr(memory.window_key, ImGui::GetCurrentWindow());
        // The countdown bar lies over the rows and takes their clicks; it is
        // sensed first (the toolkit gives the first item the pointer) and
        // painted last.
        if (countdown && ImGui::ItemAdd(ImRect(bar.min, bar.max), ImGui::GetID("bar"))) {
            bool held = false;
            bar_clicked = ImGui::ButtonBehavior(ImRect(bar.min, bar.max), ImGui::GetID("bar"), &bar_hovered, &held,
                                                ImGuiButtonFlags_PressedOnClick);
        }
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        const Background background(Rect{window->InnerRect.Min, window->InnerRect.Max},
                                    ImGui::GetID("list_background"));
        RowsInput in;
        in.playlist = &*player.playlist;
        in.list = Rect{list.min, ImVec2(list.min.x + window->InnerRect.GetWidth(), list.max.y)};
        in.inner = R;
        in.scale = sc;
        in.row_height = row_height;
        in.spacing = spacing;
        in.on_air_row = on_air_row;
        in.sounding_rows = sounding_rows(s.decks);
        in.next_item = player.next_item;
        in.enabled = area_enabled();
        in.selection_held = s.selection.has_value();
        in.pressed = io.MouseClicked[0];
        in.button_down = io.MouseDown[0];
        in.pointer = pointer;
        in.faders = &faders;
        in.manual = player.playout_mode == player::PlayoutMode::Manual;
        in.starts = &starts;
        s.start_chain.update(ctx, wall);
        in.estimate_rows = [&](size_t first, size_t end) {
            estimate_visible_starts(starts, s.start_chain, ctx, first, end);
            if (!faders.split) return;
            faders.first = first;
            faders.of = player::fader_assignments(ctx, first, end);
        };
        in.playlist_open = true;
        in.looping = player.playlist->looping;
        in.follow = s.follow_on_air;
        playlist_rows(in, RowsOutput{s.row_drag, actions, choice});
        handle_background(s, background.finish(), menu_id);
        offset = ImGui::GetScrollY();
        max_offset = ImGui::GetScrollMaxY();

        // 15. The bottom bar, over the bottom of the list.
        ImDrawList* list_draw = ImGui::GetWindowDrawList();
        if (s.selection) {
            paint_bar(list_draw, bar, sc,
                      kBarBright, fmt::format("Click a row to insert \xE2\x80\x9C{}\xE2\x80\x9D before it \xC2\xB7 Esc cancels",
                                              s.selection->title));
        } else if (countdown) {
            const bool bright = countdown_bar_bright(bar_hovered, ImGui::GetTime());
            paint_bar(list_draw, bar, sc, bright ? kBarBright : kBarDark,
                      fmt::format("Scrolled away \xC2\xB7 click to return to on air ({} s)",
                                  follow_seconds_left(*s.scrolled_away_since, now)));
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleColor();

    // 13. The row gesture, after the rows.
    if (drag_beyond_slop(s.row_drag, io.MouseDown[0], pointer ? std::optional<float>(pointer->y) : std::nullopt)) {
        s.scrolled_away_since = now;
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    finish_row_drag(s.row_drag, io.MouseDown[0], actions);

    // 14. A touch that moved the list away from the target pauses following.
    if (user_touch) note_list_touch(s.scrolled_away_since, now, followed, offset, target_offset, max_offset);
    // The countdown needs no timer of its own: the frame loop draws a frame
    // every 20 ms.
    if (bar_clicked) s.scrolled_away_since.reset();

    // 16-17. What the rows and the menus asked for.
    apply_row_actions(s, actions);
    playlist_action(s, choice);
    ImGui::PopID();
}

}  // namespace vyr::views
