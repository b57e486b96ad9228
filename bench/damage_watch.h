#pragma once
// When and where the X server updates a window's pixels (X DAMAGE), for the
// benchmarks that time a frame from the network to the screen.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// One screen update, as the X server reported it: when (ms on std::chrono::steady_clock, the
// clock the benchmarks already use) and where (in the watched window's coordinates).
struct ScreenUpdate {
    double ms;
    int x, y, width, height;
};

// A top-level window whose title (WM_NAME or _NET_WM_NAME) is `title`, on $DISPLAY; waits up to
// timeoutMs for it to appear; 0 when none.
unsigned long FindWindowByTitle(const std::string& title, int timeoutMs);

// Records every screen update of one X window (subwindows included), on a display connection
// and thread of its own, from construction on.
class DamageWatch {
public:
    explicit DamageWatch(unsigned long window);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    std::vector<ScreenUpdate> Take();  // the updates since the last Take, oldest first

private:
    void Run();

    void* m_display = nullptr;  // Display*, kept out of this header with Xlib's macros
    int m_damageEvent = 0;
    int m_stopPipe[2] = {-1, -1};
    std::mutex m_mutex;
    std::vector<ScreenUpdate> m_updates;
    std::thread m_thread;
};

}  // namespace bench
