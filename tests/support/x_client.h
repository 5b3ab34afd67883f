// A small X11 client for tests: finds the top-level window a process
// opened and closes it the way a window manager's close button does
// (a WM_DELETE_WINDOW message), so the program takes its normal exit path;
// moves the pointer and clicks through XTest and sees the program's frames
// as damage to the screen.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace vyr::test {

class XClient {
public:
    XClient();  // opens $DISPLAY
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return display_ != nullptr; }

    // The mapped window with a title whose _NET_WM_PID is `pid`, if any.
    std::optional<unsigned long> window_of(pid_t pid);
    // The window's title (_NET_WM_NAME, else WM_NAME).
    std::string title(unsigned long window);
    // The window's X11 class ("instance", "class").
    std::pair<std::string, std::string> window_class(unsigned long window);
    // The window's inner size and the minimum size it asks of the window
    // manager (0 x 0 when it asks none).
    std::pair<int, int> size(unsigned long window);
    std::pair<int, int> min_size(unsigned long window);
    // Width and height of the first icon in _NET_WM_ICON; 0 x 0 when none.
    std::pair<long, long> icon_size(unsigned long window);
    // Sends the window manager's close request.
    bool request_close(unsigned long window);
    // Input as a hand gives it, each step waited on until the program has
    // drawn what it caused, within `limit`. Empty when done; otherwise
    // what did not happen, for the test's failure message.
    // The pointer to (x, y), then two frames drawn after the server moved
    // it (none awaited when no window is under the pointer before or
    // after, or when it is there already).
    std::string move_pointer(int x, int y, std::chrono::milliseconds limit);
    // `button` pressed where the pointer is, two frames; released, two
    // frames: the program sees the press and the release apart, as from
    // a finger.
    std::string click(int button, std::chrono::milliseconds limit);

private:
    void* display_ = nullptr;
};

}  // namespace vyr::test
