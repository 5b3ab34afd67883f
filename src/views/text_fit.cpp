#include "views/text_fit.h"

#include <imgui.h>

#include <vector>

#include "app/visual_text.h"

namespace vyr::views {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Whether byte i starts a character (not a UTF-8 continuation byte).
bool starts_char(std::string_view s, size_t i) {
    return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

}  // namespace

std::string fit_text(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
    if (measure(text) <= width) return std::string(text);
    // Where each character begins; the longest fitting beginning is found
    // by halving over them.
    std::vector<size_t> ends;
    for (size_t i = 1; i < text.size(); ++i)
        if (starts_char(text, i)) ends.push_back(i);
    const auto cut = [&](size_t end) {
        std::string_view kept = text.substr(0, end);
        while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
        return std::string(kept) + std::string(kEllipsis);
    };
    size_t lo = 0, hi = ends.size();  // ends[0, lo) fit; ends[hi, ...) do not
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (measure(cut(ends[mid])) <= width) lo = mid + 1;
        else hi = mid;
    }
    return lo == 0 ? std::string(kEllipsis) : cut(ends[lo - 1]);
}

BoxedText centred_or_cut(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
    const float whole = measure(text);
    if (whole <= width) return BoxedText{std::string(text), 0.5f * (width - whole), false};
    return BoxedText{fit_text(text, width, measure), 0.0f, true};
}

float drawn_width(std::string_view text) {
    const std::string_view drawn = app::visual_text(text);
    return ImGui::CalcTextSize(drawn.data(), drawn.data() + drawn.size()).x;
}

void fitted_text(std::string_view text) {
    fitted_text(text, ImGui::GetColorU32(ImGuiCol_Text), ImGui::GetContentRegionAvail().x);
}

void fitted_text(std::string_view text, ImU32 colour, float width) {
    // Cut in stored order, so the text keeps its beginning whichever way it
    // runs; each candidate is measured as it would be drawn.
    const std::string shown = fit_text(text, width, drawn_width);
    const std::string_view drawn = app::visual_text(shown);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(drawn.data(), drawn.data() + drawn.size());
    ImGui::PopStyleColor();
    if (shown.size() != text.size() && ImGui::IsItemHovered()) whole_text_tooltip(text);
}

void whole_text_tooltip(std::string_view text) {
    const std::string_view whole = app::visual_text(text);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 50.0f);
    ImGui::TextUnformatted(whole.data(), whole.data() + whole.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

}  // namespace vyr::views
