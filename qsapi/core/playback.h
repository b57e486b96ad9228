#pragma once
// Playback of a search's frames: which frame is current, and which frames
// are due to be shown at the time the clock gives. Speeds are hundredths
// of normal; negative plays backwards, 0 pauses. Media time runs at the
// speed from the last anchor (a shown frame at a wall time); frames due
// together are collapsed to the last one of each camera.
#include <cstdint>
#include <functional>
#include <vector>

#include "qsapi/core/frame_store.h"

namespace qsapi {

constexpr int kMaxPlaySpeed = 25600;

class Playback {
public:
    using Clock = std::function<int64_t()>;  // milliseconds, monotonic

    Playback(const FrameStore& frames, Clock clock);

    // A new search of `total` frames: back to frame 0, the speed kept.
    void Restart(int total);
    // Refuses |speed| > kMaxPlaySpeed.
    bool SetSpeed(int speed);
    int Speed() const { return m_speed; }
    // Refuses a negative index or one past the search's total.
    bool SetFrame(int index);
    // The current frame, or -1 before the first search.
    int Frame() const { return m_total < 0 ? -1 : m_current; }

    // Moves playback to the clock's time; returns the indexes of the frames
    // to show now, in index order, at most one per camera.
    std::vector<int> Advance();
    // The clock time at which Advance next has work, or -1 when that waits
    // for something else: a new frame, a speed or a frame set.
    int64_t NextDueMs() const;

private:
    void Anchor(int64_t wallMs);
    int64_t MediaTimeAt(int64_t wallMs) const;
    int Step() const { return m_speed > 0 ? 1 : -1; }
    // Whether a frame at media time t is due when playback stands at `media`.
    bool IsDue(int64_t t, int64_t media) const { return m_speed > 0 ? t <= media : t >= media; }
    bool HasFrame(int index) const { return index >= 0 && index < m_frames.Count(); }

    const FrameStore& m_frames;
    Clock m_clock;
    int m_total = -1;
    int m_current = 0;
    int m_speed = 100;
    bool m_showPending = false;
    bool m_waiting = false;  // at the last downloaded frame, more to come
    int64_t m_anchorWall = 0;
    int64_t m_anchorMedia = 0;
};

}  // namespace qsapi
