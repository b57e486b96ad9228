#include "qsapi/core/playback.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace qsapi {

Playback::Playback(const FrameStore& frames, Clock clock)
    : m_frames(frames), m_clock(std::move(clock)) {}

void Playback::Restart(int total) {
    m_total = total;
    m_current = 0;
    m_showPending = true;
    m_waiting = false;
}

bool Playback::SetSpeed(int speed) {
    if (std::abs(speed) > kMaxPlaySpeed) return false;
    Anchor(m_clock());
    m_speed = speed;
    m_waiting = false;
    return true;
}

bool Playback::SetFrame(int index) {
    if (index < 0 || (m_total >= 0 && index >= m_total)) return false;
    m_current = index;
    m_showPending = true;
    m_waiting = false;
    return true;
}

void Playback::Anchor(int64_t wallMs) {
    // Media time restarts from the current frame; what ran past it since it
    // was shown is less than one frame's interval.
    if (HasFrame(m_current)) m_anchorMedia = m_frames.At(m_current).timeMs;
    m_anchorWall = wallMs;
}

int64_t Playback::MediaTimeAt(int64_t wallMs) const {
    return m_anchorMedia + (wallMs - m_anchorWall) * m_speed / 100;
}

std::vector<int> Playback::Advance() {
    const int64_t now = m_clock();
    std::map<int32_t, int> lastOfCamera;
    if (m_total < 0 || !HasFrame(m_current)) return {};
    if (m_showPending) {
        m_showPending = false;
        Anchor(now);
        lastOfCamera[m_frames.At(m_current).cameraId] = m_current;
    }
    if (m_speed != 0 && m_waiting && HasFrame(m_current + Step())) {
        // The frame playback waited for has come. Media time stood still
        // while it was late, so it goes on from that frame; a frame that
        // came early waits for its time like any other.
        m_waiting = false;
        const int64_t t = m_frames.At(m_current + Step()).timeMs;
        if (IsDue(t, MediaTimeAt(now))) {
            m_anchorMedia = t;
            m_anchorWall = now;
        }
    }
    if (m_speed != 0) {
        const int64_t media = MediaTimeAt(now);
        for (int next = m_current + Step(); HasFrame(next); next += Step()) {
            const int64_t t = m_frames.At(next).timeMs;
            if (!IsDue(t, media)) break;
            m_current = next;
            lastOfCamera[m_frames.At(next).cameraId] = next;
        }
        // At the end of what is downloaded, wait, so that frames still to
        // come are not skipped when they arrive.
        if (!HasFrame(m_current + Step())) m_waiting = true;
    }
    std::vector<int> shown;
    for (const auto& [camera, index] : lastOfCamera) shown.push_back(index);
    std::sort(shown.begin(), shown.end());
    return shown;
}

int64_t Playback::NextDueMs() const {
    if (m_total < 0 || !HasFrame(m_current)) return -1;
    if (m_showPending) return m_clock();
    if (m_speed == 0 || !HasFrame(m_current + Step())) return -1;
    if (m_waiting) return m_clock();
    // Frames are in time order, so the gap runs the way of the speed.
    const int64_t mediaGap = std::abs(m_frames.At(m_current + Step()).timeMs - m_anchorMedia);
    const int64_t speed = std::abs(m_speed);
    // Rounded up, so that Advance at the returned time finds the frame due.
    return m_anchorWall + (mediaGap * 100 + speed - 1) / speed;
}

}  // namespace qsapi
