/*
 * Two process-wide slots hold work done ahead of time: one a font atlas with its fonts, the other
 * a set of opened audio outputs. Each prepare function fills its slot, and the matching take moves
 * the contents out, or returns nothing when the request does not match. No lock guards either
 * slot, so a prepare call on another thread must have finished before its take runs.
 */
#include "app/wait_prep.h"

#include <imgui.h>

#include <utility>

#include "app/ui_fonts.h"

namespace vyr::app {

// --- fonts -------------------------------------------------------------------------

namespace {

struct PreparedFonts {
    ImFontAtlas atlas;
    std::unique_ptr<UiFonts> fonts;
    bool atlas_handed_out = false;
};

// Lives to the process's end: a GUI context that draws with the atlas may
// be torn down after the fonts' owner is gone.
PreparedFonts* g_fonts = nullptr;

}  // namespace

void prepare_fonts() {
    if (g_fonts) return;
    auto prepared = std::make_unique<PreparedFonts>();
    prepared->fonts = std::make_unique<UiFonts>(system_font_source());
    prepared->fonts->install(prepared->atlas);
    // Published only once install has returned, so an exception on the way frees the half-built
    // object and leaves g_fonts null.
    g_fonts = prepared.release();
}

ImFontAtlas* prepared_font_atlas() {
    if (!g_fonts || g_fonts->atlas_handed_out) return nullptr;
    g_fonts->atlas_handed_out = true;
    return &g_fonts->atlas;
}

std::unique_ptr<UiFonts> take_prepared_fonts(const ImFontAtlas* atlas) {
    if (!g_fonts || !atlas || atlas != &g_fonts->atlas) return nullptr;
    // The move leaves the slot's pointer null, so a second call gets null; the atlas itself stays
    // behind in g_fonts.
    return std::move(g_fonts->fonts);
}

// --- outputs --------------------------------------------------------------------------

namespace {

struct PreparedOutputs {
    const audioio::AudioSystem* system = nullptr;
    std::vector<std::string> outputs;
    std::optional<uint32_t> buffer;
    std::optional<uint32_t> rate;
    engine::OutputSet set;
};

std::optional<PreparedOutputs> g_outputs;

}  // namespace

void prepare_outputs(audioio::AudioSystem& system, const std::vector<std::string>& outputs,
                     std::optional<uint32_t> buffer, std::optional<uint32_t> rate) {
    auto opened = engine::open_audio_outputs(system, outputs, buffer, rate);
    if (!opened.ok()) return;
    g_outputs.emplace(PreparedOutputs{&system, outputs, buffer, rate, std::move(opened).value()});
}

std::optional<engine::OutputSet> take_prepared_outputs(const audioio::AudioSystem& system,
                                                       const std::vector<std::string>& outputs,
                                                       std::optional<uint32_t> buffer,
                                                       std::optional<uint32_t> rate) {
    if (!g_outputs) return std::nullopt;
    // Emptied before the comparison, so one take uses up the slot whether it matches or not; on a
    // mismatch the set is destroyed before the caller can open its own.
    PreparedOutputs prepared = std::move(*g_outputs);
    g_outputs.reset();
    if (prepared.system != &system || prepared.outputs != outputs || prepared.buffer != buffer ||
        prepared.rate != rate)
        return std::nullopt;
    return std::move(prepared.set);
}

}  // namespace vyr::app
