#include "support/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <functional>
#include <vector>

#include <fmt/format.h>

namespace vyr::test {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Ignore errors from windows that vanish while we look at them.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The first `count` 32-bit CARDINALs of property `name`; empty when the
// property is missing or shorter.
std::vector<long> cardinals(Display* d, Window w, const char* name, long count) {
    Atom prop = XInternAtom(d, name, True);
    if (prop == None) return {};
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, count, False, XA_CARDINAL, &type, &format, &n, &after, &data) !=
            Success ||
        !data)
        return {};
    std::vector<long> v;
    if (long(n) == count && format == 32) {
        const long* values = reinterpret_cast<long*>(data);
        v.assign(values, values + count);
    }
    XFree(data);
    return v;
}

std::optional<long> cardinal(Display* d, Window w, const char* name) {
    const std::vector<long> v = cardinals(d, w, name, 1);
    if (v.empty()) return std::nullopt;
    return v[0];
}

void collect(Display* d, Window w, std::vector<Window>& out) {
    out.push_back(w);
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
    for (unsigned int i = 0; i < n; ++i) collect(d, children[i], out);
    if (children) XFree(children);
}

}  // namespace

XClient::XClient() {
    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(nullptr);
}

XClient::~XClient() {
    if (display_) XCloseDisplay(dpy(display_));
}

std::optional<unsigned long> XClient::window_of(pid_t pid) {
    Display* d = dpy(display_);
    std::vector<Window> all;
    collect(d, DefaultRootWindow(d), all);
    for (Window w : all) {
        auto p = cardinal(d, w, "_NET_WM_PID");
        if (!p || *p != pid) continue;
        XWindowAttributes attrs;
        if (!XGetWindowAttributes(d, w, &attrs) || attrs.map_state != IsViewable) continue;
        if (title(w).empty()) continue;
        return w;
    }
    return std::nullopt;
}

std::string XClient::title(unsigned long window) {
    Display* d = dpy(display_);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(d, window, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        text.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    if (text.empty()) {
        char* name = nullptr;
        if (XFetchName(d, window, &name) && name) {
            text = name;
            XFree(name);
        }
    }
    return text;
}

std::pair<std::string, std::string> XClient::window_class(unsigned long window) {
    XClassHint hint{};
    std::pair<std::string, std::string> out;
    if (XGetClassHint(dpy(display_), window, &hint)) {
        if (hint.res_name) out.first = hint.res_name, XFree(hint.res_name);
        if (hint.res_class) out.second = hint.res_class, XFree(hint.res_class);
    }
    return out;
}

std::pair<int, int> XClient::size(unsigned long window) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy(display_), window, &attrs)) return {0, 0};
    return {attrs.width, attrs.height};
}

std::pair<int, int> XClient::min_size(unsigned long window) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(dpy(display_), window, &hints, &supplied) || !(hints.flags & PMinSize))
        return {0, 0};
    return {hints.min_width, hints.min_height};
}

std::pair<long, long> XClient::icon_size(unsigned long window) {
    const std::vector<long> v = cardinals(dpy(display_), window, "_NET_WM_ICON", 2);
    if (v.empty()) return {0, 0};
    return {v[0], v[1]};
}

bool XClient::request_close(unsigned long window) {
    Display* d = dpy(display_);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &ev) != 0;
    XFlush(d);
    return sent;
}

// --- input, seen drawn -----------------------------------------------------------

namespace {

// Where the server has the pointer, and the top-level window under it
// (None over the bare root).
struct PointerAt {
    int x = -1, y = -1;
    Window over = None;
};

PointerAt pointer_at(Display* d) {
    PointerAt p;
    Window root, child;
    int wx, wy;
    unsigned int mask;
    if (XQueryPointer(d, DefaultRootWindow(d), &root, &child, &p.x, &p.y, &wx, &wy, &mask)) p.over = child;
    return p;
}

// Does `act` (input faked through XTest), then waits for `frames` frames
// drawn after the server took it. Drawing into any window shows as damage
// on the root, so frames are seen without knowing the program's window.
// The damage is cleared by the request right after the input, and only
// damage reported after that request counts (an event's serial is the
// last request of ours the server had done), so a frame that was on the
// screen before the input is never taken for one drawn after it. Of the
// frames after, the first may have begun before the program read the
// input; the next began after it (a frame's image is in the server before
// the program reads input again). The program draws two frames on any
// input, so they come unless it froze.
std::string act_then_frames(Display* d, int damage_event, const std::function<void()>& act, int frames,
                            std::chrono::steady_clock::time_point deadline, const std::string& what) {
    const Damage damage = XDamageCreate(d, DefaultRootWindow(d), XDamageReportNonEmpty);
    act();
    const unsigned long after = NextRequest(d);
    XDamageSubtract(d, damage, None, None);
    XFlush(d);
    int seen = 0;
    while (seen < frames) {
        while (seen < frames && XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type != damage_event + XDamageNotify || ev.xany.serial < after) continue;
            ++seen;
            // Reported once until cleared: cleared, the next frame reports.
            XDamageSubtract(d, damage, None, None);
        }
        if (seen >= frames) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, int(left.count()) + 1);
    }
    XDamageDestroy(d, damage);
    XSync(d, False);
    if (seen >= frames) return {};
    return fmt::format("{}: {} of {} frames drawn after it", what, seen, frames);
}

// What the X server lacks for faked input seen drawn; empty when it has
// both extensions (the damage event base in `damage_event`).
std::string input_extensions(Display* d, int& damage_event) {
    if (!d) return "no X display";
    int error_base = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(d, &damage_event, &error_base)) return "the X server has no DAMAGE extension";
    int xtest_event = 0;
    if (!XTestQueryExtension(d, &xtest_event, &error_base, &major, &minor))
        return "the X server has no XTEST extension";
    return {};
}

}  // namespace

std::string XClient::move_pointer(int x, int y, std::chrono::milliseconds limit) {
    Display* d = dpy(display_);
    int damage_event = 0;
    if (std::string missing = input_extensions(d, damage_event); !missing.empty()) return missing;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const PointerAt before = pointer_at(d);
    // No motion, so nothing new to draw: the hover of the move that put it
    // there was waited for then.
    if (before.x == x && before.y == y) return {};
    // Over the bare root before and after, nothing is there to draw.
    Window over_after = None;
    int rx = 0, ry = 0;
    const Window root = DefaultRootWindow(d);
    XTranslateCoordinates(d, root, root, x, y, &rx, &ry, &over_after);
    const int frames = before.over == None && over_after == None ? 0 : 2;
    const std::string what = fmt::format("the pointer moved from ({}, {}) to ({}, {})", before.x, before.y, x, y);
    const std::string failed = act_then_frames(
        d, damage_event, [&] { XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime); }, frames, deadline,
        what);
    const PointerAt now = pointer_at(d);
    if (now.x != x || now.y != y) return fmt::format("{}: the server has it at ({}, {})", what, now.x, now.y);
    return failed;
}

std::string XClient::click(int button, std::chrono::milliseconds limit) {
    Display* d = dpy(display_);
    int damage_event = 0;
    if (std::string missing = input_extensions(d, damage_event); !missing.empty()) return missing;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const PointerAt at = pointer_at(d);
    const int frames = at.over == None ? 0 : 2;
    const auto press = [&](bool down) {
        return act_then_frames(
            d, damage_event, [&] { XTestFakeButtonEvent(d, unsigned(button), down, CurrentTime); }, frames, deadline,
            fmt::format("button {} {} at ({}, {})", button, down ? "pressed" : "released", at.x, at.y));
    };
    if (std::string failed = press(true); !failed.empty()) {
        press(false);
        return failed;
    }
    return press(false);
}

}  // namespace vyr::test
