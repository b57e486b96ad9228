/*
 * Finds a window by title and records its X DAMAGE reports. A DamageWatch opens its own display
 * connection and a thread that turns damage events into timed ScreenUpdates under a mutex, which
 * Take then drains. The destructor wakes that thread through a pipe, joins it, and closes the
 * connection.
 */
#include "damage_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace bench {

namespace {

double NowMs() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads _NET_WM_NAME as 8-bit UTF8_STRING, up to 1024 32-bit units; any other type or format gives
// an empty title.
std::string NetWmName(Display* display, Window window) {
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (type == utf8 && format == 8) title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Compares WM_NAME first and falls back to _NET_WM_NAME, so a title set in either property
// matches.
bool HasTitle(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    bool found = false;
    if (XFetchName(display, window, &name) && name) {
        found = title == name;
        XFree(name);
    }
    return found || NetWmName(display, window) == title;
}

// Searches the tree under `parent`, since a window manager, when there is one, reparents
// top-level windows into frames of its own.
Window FindUnder(Display* display, Window parent, const std::string& title) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    // A window that cannot be queried ends this branch with 0.
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    // Checks every child at this level before descending into any of them, so a match nearer the
    // root wins.
    for (unsigned int i = 0; i < count && !found; ++i)
        if (HasTitle(display, children[i], title)) found = children[i];
    for (unsigned int i = 0; i < count && !found; ++i)
        found = FindUnder(display, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

// Polls every 20 ms until the deadline, on a temporary display connection that is closed before
// returning.
unsigned long FindWindowByTitle(const std::string& title, int timeoutMs) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Window found = 0;
    while (!(found = FindUnder(display, DefaultRootWindow(display), title)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XCloseDisplay(display);
    return found;
}

DamageWatch::DamageWatch(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    int error = 0;
    if (!display) throw std::runtime_error("DamageWatch: no X display");
    if (!XDamageQueryExtension(display, &m_damageEvent, &error) || pipe(m_stopPipe) != 0) {
        XCloseDisplay(display);
        throw std::runtime_error("DamageWatch: no DAMAGE extension");
    }
    // Raw rectangles: one event per drawing operation, not one per region that we would
    // have to subtract before the next is reported.
    XDamageCreate(display, window, XDamageReportRawRectangles);
    // Makes the server process XDamageCreate before the constructor returns, so updates from then
    // on are reported.
    XSync(display, False);
    // m_display is set before the thread starts, because Run reads it at once.
    m_display = display;
    m_thread = std::thread([this] { Run(); });
}

DamageWatch::~DamageWatch() {
    // One byte on the pipe wakes Run's poll, and Run then returns so the join can finish.
    const char stop = 1;
    [[maybe_unused]] const ssize_t written = write(m_stopPipe[1], &stop, 1);
    m_thread.join();
    // Closing the connection frees the damage object; destroying it ourselves would be an
    // error once the window has gone.
    XCloseDisplay(static_cast<Display*>(m_display));
    close(m_stopPipe[0]);
    close(m_stopPipe[1]);
}

// Swaps out the list under the lock, so the thread can keep appending while the caller reads.
std::vector<ScreenUpdate> DamageWatch::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_updates, {});
}

void DamageWatch::Run() {
    Display* display = static_cast<Display*>(m_display);
    // Waits on both the X connection and the stop pipe at once.
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
    for (;;) {
        // Read what has arrived before sleeping: Xlib may already hold queued events.
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            // DAMAGE event codes are the extension's base code plus XDamageNotify; other events
            // are dropped.
            if (event.type != m_damageEvent + XDamageNotify) continue;
            const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
            // The time is taken when the event is read, not when the server generated it.
            const ScreenUpdate update{NowMs(), damage.area.x, damage.area.y, damage.area.width,
                                      damage.area.height};
            std::lock_guard<std::mutex> lock(m_mutex);
            m_updates.push_back(update);
        }
        // A poll error other than an interrupted call ends the thread.
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
    }
}

}  // namespace bench
