// The state behind Repaint handles, shared by the shell and every holder.
#pragma once

#include <mutex>

#include "window/repaint.h"

namespace vyr::window {

struct Repaint::Shared {
    RepaintSchedule schedule;
    std::mutex mutex;
    // True while the shell's run has GLFW up and waits on its events.
    bool awake = false;
};

}  // namespace vyr::window
