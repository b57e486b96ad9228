#include "server/media/av_source.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <optional>
#include <stdexcept>

#include "server/log.h"
#include "server/media/av_input.h"
#include "server/media/source_url.h"

namespace qs::server {
namespace {

using std::chrono::milliseconds;

// When each packet of a file is due, in milliseconds of the clock's steady
// time: its time stamp from when the pass began, and after a rewind, one
// frame after the last packet of the previous pass. Each is reckoned from
// the pass's start, so rounding to milliseconds never adds up.
class FilePacer {
public:
    int64_t DueAtMs(const TimedPacket& p, int64_t now_ms) {
        if (!m_in_pass) {
            m_in_pass = true;
            m_first_us = p.timestamp_us;
            m_start_us = m_next_pass_start_us.value_or(now_ms * 1000);
        }
        m_last_due_us = m_start_us + (p.timestamp_us - m_first_us);
        m_frame_us = p.duration_us;
        return m_last_due_us / 1000;
    }
    void Rewound() {
        m_in_pass = false;
        m_next_pass_start_us = m_last_due_us + m_frame_us;
    }

private:
    bool m_in_pass = false;
    int64_t m_first_us = 0;
    int64_t m_start_us = 0;
    int64_t m_last_due_us = 0;
    std::optional<int64_t> m_next_pass_start_us;
    int64_t m_frame_us = 40000;
};

void LogFfmpegLine(void* avcl, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char line[1024];
    thread_local int print_prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix);
    std::string text = RedactUrlsIn(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const LogLevel ours = level <= AV_LOG_ERROR ? LogLevel::kError : LogLevel::kWarning;
    if (!text.empty()) Log(ours, "ffmpeg: " + text);
}

}  // namespace

void RouteFfmpegLogToServerLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(LogFfmpegLine); });
}

AvSource::AvSource(std::string url, AvSourceCallbacks callbacks, AvSourceOptions options,
                   const timing::Clock& clock)
    : m_url(std::move(url)),
      m_log_name(RedactedSource(m_url)),
      m_callbacks(std::move(callbacks)),
      m_options(options),
      m_clock(clock) {
    if (!IsRealSource(KindOfSource(m_url))) {
        throw std::invalid_argument("not a source FFmpeg reads: " + m_log_name);
    }
    RouteFfmpegLogToServerLog();
}

AvSource::~AvSource() {
    Stop();
}

void AvSource::Start() {
    if (m_thread.joinable()) return;
    m_stopping = false;
    m_thread = std::thread([this] { ThreadMain(); });
}

void AvSource::Stop() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void AvSource::ThreadMain() {
    RetryPolicy retry(m_options.retry);
    while (!m_stopping) {
        const milliseconds ran_for = ReadUntilFailure();
        if (m_stopping) break;
        ReportLoss(true);
        const milliseconds delay = retry.NextDelay(ran_for);
        Log(LogLevel::kWarning,
            "source " + m_log_name + ": retrying in " + std::to_string(delay.count()) + " ms");
        SleepUnlessStopped(m_clock.SteadyMs() + delay.count());
    }
}

// One opening of the source, read until it fails or the source stops; how
// long packets flowed.
milliseconds AvSource::ReadUntilFailure() {
    const SourceKind kind = KindOfSource(m_url);
    std::optional<int64_t> flowing_since_ms;
    m_deadline_passed = false;
    try {
        ArmDeadline(m_options.open_timeout);
        AvInput input(m_url, kind, AVIOInterruptCB{&AvSource::Interrupted, this},
                      m_options.max_packet_bytes);
        std::optional<StreamFormat> announced;
        FilePacer pacer;
        TimedPacket timed;
        while (!m_stopping) {
            // An interrupted read may still return what the demuxer held back;
            // the stall began before it.
            if (m_deadline_passed) throw AvError("stalled");
            ArmDeadline(m_options.stall_timeout);
            if (!input.Read(timed)) {
                if (kind != SourceKind::kFile) throw AvError("the stream ended");
                input.Rewind();
                pacer.Rewound();
                continue;
            }
            if (kind == SourceKind::kFile &&
                !SleepUnlessStopped(pacer.DueAtMs(timed, m_clock.SteadyMs())))
                break;
            if (!announced || !(*announced == input.Format())) {
                announced = input.Format();
                m_callbacks.format(*announced);
            }
            if (!flowing_since_ms) flowing_since_ms = m_clock.SteadyMs();
            ReportLoss(false);
            timed.packet.time_ms = m_clock.WallMs();
            m_callbacks.packet(timed.packet);
        }
    } catch (const AvError& e) {
        if (m_stopping) return milliseconds(0);
        Log(LogLevel::kWarning,
            "source " + m_log_name + ": " +
                (m_deadline_passed
                     ? "nothing received for " + std::to_string(m_armed_for.count()) + " ms"
                     : std::string(e.what())));
    }
    return milliseconds(flowing_since_ms ? m_clock.SteadyMs() - *flowing_since_ms : 0);
}

void AvSource::ReportLoss(bool lost) {
    if (m_reported == static_cast<int>(lost)) return;
    m_reported = lost;
    if (lost) Log(LogLevel::kWarning, "source " + m_log_name + ": lost");
    m_callbacks.loss(lost);
}

bool AvSource::SleepUnlessStopped(int64_t until_ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, timing::LeftUntil(m_clock, until_ms),
                            [this] { return m_stopping.load(); });
}

void AvSource::ArmDeadline(milliseconds timeout) {
    m_armed_for = timeout;
    m_deadline_ms = m_clock.SteadyMs() + timeout.count();
}

int AvSource::Interrupted(void* self) {
    auto* source = static_cast<AvSource*>(self);
    if (source->m_stopping) return 1;
    // FFmpeg calls this over and over while it blocks: the deadline is read off the clock.
    if (source->m_clock.SteadyMs() <= source->m_deadline_ms) return 0;
    source->m_deadline_passed = true;
    return 1;
}

}  // namespace qs::server
