#include "support/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace vyr::test {
namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Ignore errors from windows that vanish while we look at them.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::optional<long> cardinal(Display* d, Window w, const char* name) {
    Atom prop = XInternAtom(d, name, True);
    if (prop == None) return std::nullopt;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) !=
            Success ||
        !data)
        return std::nullopt;
    std::optional<long> v;
    if (n == 1 && format == 32) v = *reinterpret_cast<long*>(data);
    XFree(data);
    return v;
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
    Display* d = dpy(display_);
    Atom prop = XInternAtom(d, "_NET_WM_ICON", True);
    if (prop == None) return {0, 0};
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, window, prop, 0, 2, False, XA_CARDINAL, &type, &format, &n, &after, &data) !=
            Success ||
        !data)
        return {0, 0};
    std::pair<long, long> out{0, 0};
    if (n == 2 && format == 32) {
        const long* v = reinterpret_cast<long*>(data);
        out = {v[0], v[1]};
    }
    XFree(data);
    return out;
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

}  // namespace vyr::test
