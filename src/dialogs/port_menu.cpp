/*
 * Draws the two menu entries and reports the one clicked, leaving the action to the caller.
 */
#include "dialogs/port_menu.h"

#include <imgui.h>

namespace vyr::dialogs {

PortMenuChoice draw_port_menu(bool deck_has_sound) {
    PortMenuChoice choice = PortMenuChoice::None;
    if (ImGui::MenuItem("Load files\xE2\x80\xA6")) choice = PortMenuChoice::LoadFiles;
    // IsItemHovered asks about the last item drawn, so this stays directly after "Load files".
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("More than one: the rest go on the port's list");
    if (ImGui::MenuItem("Eject", nullptr, false, deck_has_sound)) choice = PortMenuChoice::Eject;
    if (choice != PortMenuChoice::None) ImGui::CloseCurrentPopup();
    return choice;
}

}  // namespace vyr::dialogs
