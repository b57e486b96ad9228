#pragma once
// A camera's real video source read with FFmpeg: an RTSP stream (over TCP),
// MJPEG over HTTP (multipart/x-mixed-replace), or a video file played in a
// loop at its own rate. Only H.264, H.265 and MJPEG video is taken; H.264 and
// H.265 come out in Annex B, as received, never re-encoded.
//
// Threading: each AvSource reads on a thread of its own from Start() to
// Stop(). Every callback is called on that thread, one at a time, in stream
// order; a callback must return quickly (copy or queue, never block on the
// network) and must not call Stop() or destroy the source.
//
// Failures: a source that cannot be opened, fails, ends (a stream) or sends
// nothing for `stall_timeout` is closed, reported lost and opened again after
// a delay from RetryPolicy. Credentials in the URL never appear in a log line,
// nor in FFmpeg's own messages (see RouteFfmpegLogToServerLog).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "server/media/media.h"
#include "server/media/retry_policy.h"
#include "timing/clock.h"

namespace qs::server {

// All three must be set.
struct AvSourceCallbacks {
    // The stream's format when first known after each opening, and again
    // whenever it changes; always before the packets it describes.
    std::function<void(const StreamFormat&)> format;
    // One access unit or JPEG picture; time_ms is the wall time at delivery.
    std::function<void(const MediaPacket&)> packet;
    // true when the source fails or stalls; false when packets flow (the
    // first time and after each loss). Never twice in a row with one value.
    std::function<void(bool lost)> loss;
};

struct AvSourceOptions {
    std::chrono::milliseconds stall_timeout{5000};  // longest wait for a packet
    std::chrono::milliseconds open_timeout{10000};  // connect, handshake and probe
    size_t max_packet_bytes = 4 << 20;              // larger packets are dropped, logged
    RetryParams retry;
};

class AvSource {
public:
    // `url`: rtsp://..., http(s)://..., or a file's path (see source_url.h);
    // throws std::invalid_argument for any other kind of source. Packets are
    // stamped, files paced and stalls timed on `clock`, which must outlive the source.
    AvSource(std::string url, AvSourceCallbacks callbacks, AvSourceOptions options = {},
             const timing::Clock& clock = timing::SystemClock());
    ~AvSource();  // stops
    AvSource(const AvSource&) = delete;
    AvSource& operator=(const AvSource&) = delete;

    void Start();
    // Ends the thread promptly, within a blocking network read too; no
    // callback runs after it returns. Safe to call more than once.
    void Stop();

private:
    void ThreadMain();
    std::chrono::milliseconds ReadUntilFailure();
    void ReportLoss(bool lost);
    // Waits until the clock's steady time reaches until_ms; false when stopped.
    bool SleepUnlessStopped(int64_t until_ms);
    static int Interrupted(void* self);
    void ArmDeadline(std::chrono::milliseconds timeout);

    const std::string m_url;
    const std::string m_log_name;
    const AvSourceCallbacks m_callbacks;
    const AvSourceOptions m_options;
    const timing::Clock& m_clock;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    std::atomic<int64_t> m_deadline_ms{0};  // the clock's steady time
    std::atomic<bool> m_deadline_passed{false};
    std::chrono::milliseconds m_armed_for{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_reported = -1;  // last loss value reported, -1 before the first
};

// Sends FFmpeg's warnings and errors to the server's log with any URL's
// credentials removed, and drops its chatter. Called by AvSource; idempotent.
void RouteFfmpegLogToServerLog();

}  // namespace qs::server
