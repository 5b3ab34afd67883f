// The right-click menu of a port's frame: the usual way into the audio
// file dialog.
#pragma once

namespace vyr::dialogs {

// What the user clicked in the menu this frame. The port frame turns it
// into its port action (LoadFiles or Eject for that port), so the click
// changes nothing while the ports strip is being drawn.
enum class PortMenuChoice { None, LoadFiles, Eject };

// Draws the entries into the open context menu; "Eject" is greyed out
// unless the port's deck holds a sound. A click closes the menu.
// User-interface thread, inside an open popup.
PortMenuChoice draw_port_menu(bool deck_has_sound);

}  // namespace vyr::dialogs
