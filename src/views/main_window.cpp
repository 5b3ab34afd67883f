#include "views/main_window.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>
#include <imgui.h>

#include "app/new_app.h"
#include "player/playlist_player.h"
#include "views/main_layout.h"
#include "views/view_hooks.h"

namespace vyr::views {

namespace {

std::string clock_text(double seconds) {
    if (!(seconds > 0.0)) seconds = 0.0;
    const auto whole = uint64_t(std::floor(seconds));
    return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

std::string file_name_of(const engine::Deck& deck) {
    if (deck.sound) {
        if (!deck.sound->path.empty()) return deck.sound->path.filename().string();
        return deck.sound->name;
    }
    if (deck.path) return deck.path->filename().string();
    return {};
}

std::string_view item_state_text(const playlist::ItemState& s) {
    using K = playlist::ItemState::Kind;
    switch (s.kind) {
        case K::Waiting: return "waiting";
        case K::Loading: return "loading";
        case K::InPlayer: return "in player";
        case K::Played: return "played";
        case K::Skipped: return "skipped";
        case K::Failed: return "failed";
        case K::Note: return "note";
    }
    return "";
}

void bold_text(const std::string& text) {
    ImFont* bold = app::bold_font();
    if (bold) ImGui::PushFont(bold);
    ImGui::TextUnformatted(text.c_str());
    if (bold) ImGui::PopFont();
}

void deck_row(const char* label, const engine::Deck& deck) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(label);
    ImGui::TableNextColumn();
    const std::string name = file_name_of(deck);
    if (!name.empty()) bold_text(name);
    ImGui::TableNextColumn();
    const std::string summary = deck_summary(deck);
    if (deck.playing())
        ImGui::TextColored(ImVec4(0.47f, 0.9f, 0.47f, 1.0f), "%s", summary.c_str());
    else if (deck.error)
        ImGui::TextColored(app::LookColors::error(), "%s", summary.c_str());
    else
        ImGui::TextUnformatted(summary.c_str());
}

}  // namespace

std::string deck_summary(const engine::Deck& deck) {
    if (deck.sound && deck.sound->rate > 0) {
        const double rate = deck.sound->rate;
        const double length = double(deck.sound->frames) / rate;
        const auto* control = deck.control();
        const double at = control ? double(control->position.load(std::memory_order_relaxed)) / rate : 0.0;
        const char* word = deck.playing() ? "playing" : (deck.ended ? "ended" : "stopped");
        return fmt::format("{} {} / {}", word, clock_text(std::min(at, length)), clock_text(length));
    }
    if (deck.loading) return fmt::format("loading {}", *deck.loading);
    if (deck.error) return fmt::format("error: {}", *deck.error);
    return "empty";
}

namespace {

// The content panes that show the Button Box or the Database, where the
// layout puts them; disabled while the import confirmation or the
// configuration window is open.
void draw_box_panes(app::AppState& state, const ImGuiViewport* viewport) {
    const ImVec2 max(viewport->WorkPos.x + viewport->WorkSize.x, viewport->WorkPos.y + viewport->WorkSize.y);
    const Rect area{viewport->WorkPos, max};
    const MainLayout layout = main_layout(area, 0, false);
    const bool disabled = state.pending_box_import || state.config;
    if (disabled) ImGui::BeginDisabled();
    const struct {
        app::PaneKind kind;
        Rect rect;
        const char* id;
    } panes[] = {{state.left_pane, layout.left_pane, "left"}, {state.right_pane, layout.right_pane, "right"}};
    for (const auto& p : panes) {
        if (p.kind == app::PaneKind::ButtonBox) draw_button_box_view(state, p.rect, layout.m.s, p.id);
        if (p.kind == app::PaneKind::Database) draw_database_view(state, p.rect, layout.m.s, p.id);
    }
    if (disabled) ImGui::EndDisabled();
    ImGui::SetCursorScreenPos(area.min);
}

}  // namespace

void draw_main_window(app::AppState& state) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    // Begin and End are always paired: an unbalanced GUI stack must never
    // take the program down.
    if (ImGui::Begin("##main", nullptr, flags)) {
        draw_box_panes(state, viewport);
        if (state.player.playlist_error) {
            ImGui::TextColored(app::LookColors::error(), "%s", state.player.playlist_error->c_str());
        }
        if (state.status_message) ImGui::TextUnformatted(state.status_message->text.c_str());
        if (!state.output_set) {
            ImGui::TextColored(app::LookColors::warning(), "No audio output: %s", state.output_error.c_str());
        }
        ImGui::Separator();

        const auto& player = state.player;
        bold_text(player.playlist ? fmt::format("Playlist: {}", player.playlist->name)
                                  : std::string("No playlist"));
        ImGui::Text("Mode: %s", std::string(player::mode_label(player.playout_mode)).c_str());
        if (player.playlist && player.next_item && *player.next_item < player.playlist->items.size()) {
            const auto& item = player.playlist->items[*player.next_item];
            ImGui::Text("Next: %zu  %s", *player.next_item + 1,
                        (item.title.empty() ? item.path : item.title).c_str());
        } else {
            ImGui::TextUnformatted("Next: none");
        }
        ImGui::Spacing();

        if (ImGui::BeginTable("decks", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
            ImGui::TableSetupColumn("Deck", ImGuiTableColumnFlags_WidthFixed, 150.0f);
            ImGui::TableSetupColumn("File", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 260.0f);
            ImGui::TableHeadersRow();
            for (size_t i = 0; i < engine::kPortCount; ++i) {
                const std::string label = fmt::format("Port {}", i + 1);
                deck_row(label.c_str(), state.decks[i]);
            }
            for (size_t i = 0; i < engine::kPlaylistDeckCount; ++i) {
                const std::string label = fmt::format("Playlist deck {}", i + 1);
                deck_row(label.c_str(), state.decks[engine::kFirstPlaylistDeck + i]);
            }
            ImGui::EndTable();
        }
        ImGui::Spacing();

        if (player.playlist) {
            const auto& items = player.playlist->items;
            if (ImGui::BeginTable("items", 3,
                                  ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersInnerH,
                                  ImVec2(0.0f, ImGui::GetContentRegionAvail().y))) {
                ImGui::TableSetupScrollFreeze(0, 1);
                ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed, 40.0f);
                ImGui::TableSetupColumn("Item", ImGuiTableColumnFlags_WidthStretch);
                ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 260.0f);
                ImGui::TableHeadersRow();
                ImGuiListClipper clipper;
                clipper.Begin(int(items.size()));
                while (clipper.Step()) {
                    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                        const auto& item = items[size_t(row)];
                        ImGui::TableNextRow();
                        ImGui::TableNextColumn();
                        const bool next = player.next_item && *player.next_item == size_t(row);
                        ImGui::Text("%s%d", next ? ">" : " ", row + 1);
                        ImGui::TableNextColumn();
                        ImGui::TextUnformatted((item.title.empty() ? item.path : item.title).c_str());
                        ImGui::TableNextColumn();
                        if (item.state.is(playlist::ItemState::Kind::Failed))
                            ImGui::TextColored(app::LookColors::error(), "failed: %s", item.state.error.c_str());
                        else
                            ImGui::TextUnformatted(std::string(item_state_text(item.state)).c_str());
                    }
                }
                ImGui::EndTable();
            }
        }
    }
    ImGui::End();
    draw_button_box_windows(state);
}

}  // namespace vyr::views
