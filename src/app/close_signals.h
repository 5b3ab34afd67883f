// The system's requests to close the program: SIGTERM (logout, shutdown, a
// service manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal
// went away). Each is taken as the window's close: the frame loop sees the
// request, the window closes normally, the exit steps run (the resume file
// is deleted) and the program ends with status 0. No crash report, no
// restart.
//
// The handler only raises a flag, which is all a signal handler may safely
// do; the window's next frame (at most about 20 ms away, the frame loop
// always asks for one) acts on it.
#pragma once

namespace vyr::app {

// Installs the handlers once. A signal ignored when the program starts
// (SIGHUP under nohup) stays ignored. A second call does nothing.
void install_close_signals();

// Whether a close was requested by a signal. Any thread.
bool close_requested();

}  // namespace vyr::app
