// A Dear ImGui context with no window and no renderer, for view tests: a
// display size, the default font atlas built once, and frames driven by
// hand with injected pointer and key input. A view's draw function runs
// inside frame(); the test then asserts what the frame did to the state
// or reads the draw lists.
//
//   HeadlessGui gui({1600, 900});
//   gui.click({120, 80}, [&] { draw_my_view(state); });  // down, then up
//
// Input follows ImGui 1.86's pre-1.87 form: io.MousePos, io.MouseDown[],
// io.KeysDown[] through io.KeyMap (mapped one to one here). A click takes
// two frames, the press and the release. Header-only, so any test binary
// that links the UI library can use it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <utility>

namespace vyr::test {

class HeadlessGui {
public:
    using Body = std::function<void()>;

    explicit HeadlessGui(ImVec2 display = ImVec2(1600.0f, 900.0f)) {
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessGui() {
        if (in_frame_) ImGui::EndFrame();
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
    }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }
    void resize(ImVec2 display) { io().DisplaySize = display; }

    // Pointer and keys as the next frame will see them.
    void mouse_at(ImVec2 p) { io().MousePos = p; }
    void mouse_away() { io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX); }
    void button(int which, bool down) { io().MouseDown[which] = down; }
    void key(ImGuiKey key, bool down) { io().KeysDown[key] = down; }
    void frame_time(float seconds) { io().DeltaTime = seconds; }

    // One whole frame: NewFrame, the body, Render.
    void frame(const Body& body) {
        ImGui::NewFrame();
        in_frame_ = true;
        if (body) body();
        ImGui::Render();
        in_frame_ = false;
    }
    // A frame with the pointer at `p` and the primary button as `down`.
    void frame_at(ImVec2 p, bool down, const Body& body) {
        mouse_at(p);
        button(0, down);
        frame(body);
    }
    // A primary click at `p`: a frame with the button down, then one with
    // it up. The pointer stays there.
    void click(ImVec2 p, const Body& body, int which = 0) {
        mouse_at(p);
        button(which, true);
        frame(body);
        button(which, false);
        frame(body);
    }
    // A primary drag from `from` to `to` in `steps` moves, released at `to`.
    void drag(ImVec2 from, ImVec2 to, int steps, const Body& body) {
        frame_at(from, true, body);
        for (int i = 1; i <= steps; ++i) {
            const float t = float(i) / float(steps);
            frame_at(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t), true, body);
        }
        frame_at(to, false, body);
    }
    // A key press in one frame and its release in the next.
    void tap_key(ImGuiKey k, const Body& body) {
        key(k, true);
        frame(body);
        key(k, false);
        frame(body);
    }

    // Where the item `id` is: the pointer walks from `from` to `to` in
    // `steps` frames (no button pressed) and the first point at which the
    // item is hovered is returned. For finding a control whose place
    // depends on the layout.
    std::optional<ImVec2> find_item(ImGuiID id, ImVec2 from, ImVec2 to, int steps, const Body& body) {
        button(0, false);
        for (int i = 0; i <= steps; ++i) {
            const float t = steps ? float(i) / float(steps) : 0.0f;
            const ImVec2 p(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
            mouse_at(p);
            frame(body);
            if (GImGui->HoveredId == id) return p;
        }
        return std::nullopt;
    }

    // The last rendered frame's draw data.
    ImDrawData* draw_data() { return ImGui::GetDrawData(); }

    // The number of vertices in the last frame whose colour is `colour`
    // and that lie inside [min, max] (both ends included).
    int count_vertices(ImU32 colour, ImVec2 min = ImVec2(-FLT_MAX, -FLT_MAX),
                       ImVec2 max = ImVec2(FLT_MAX, FLT_MAX)) {
        int n = 0;
        ImDrawData* dd = draw_data();
        if (!dd) return 0;
        for (int l = 0; l < dd->CmdListsCount; ++l) {
            const ImDrawList* list = dd->CmdLists[l];
            for (const ImDrawVert& v : list->VtxBuffer)
                if (v.col == colour && v.pos.x >= min.x && v.pos.x <= max.x && v.pos.y >= min.y && v.pos.y <= max.y)
                    ++n;
        }
        return n;
    }

private:
    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
    bool in_frame_ = false;
};

}  // namespace vyr::test
