/*
 * Moves packets from the callers' threads to one writer thread. Record appends to a byte-capped
 * queue under m_mutex. WriterLoop swaps the whole queue out, writes it without holding the lock,
 * commits when the interval has passed, when a flush is pending or when stopping, and then runs
 * maintenance. Flush waits on a ticket until the writer has passed it. The destructor sets m_stop
 * and joins the thread, and that last iteration commits.
 */
#include "server/archive/recorder.h"

#include "server/archive/writer.h"
#include "server/log.h"

namespace qs::server {

Recorder::Recorder(RecorderOptions options, const timing::Clock& clock)
    : m_options(std::move(options)),
      m_clock(clock),
      m_holds(std::make_shared<SearchHolds>(m_options.search_stall_limit, clock)),
      m_writer(std::make_unique<ArchiveWriter>(m_options, m_counters, *m_holds, clock)),
      m_thread([this] { WriterLoop(); }) {}

Recorder::~Recorder() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void Recorder::Record(int32_t camera_id, const StreamFormat& format, const MediaPacket& packet) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<const StreamFormat>& known = m_formats[camera_id];
    // The shared format is replaced only when it changes, so queued packets of the same format
    // share one object.
    if (!known || !(*known == format)) known = std::make_shared<const StreamFormat>(format);
    // For example, with a 10 MB cap and 9.9 MB queued, a 200 KB packet is dropped. The warning is
    // logged once per run of drops.
    if (m_queued_bytes + packet.data.size() > m_options.max_queued_bytes) {
        ++m_counters.dropped;
        if (!m_dropping)
            Log(LogLevel::kWarning,
                "recording falls behind, dropping packets (" + m_options.folder + ")");
        m_dropping = true;
        return;
    }
    m_dropping = false;
    m_queue.push_back({camera_id, known, packet});
    m_queued_bytes += packet.data.size();
    m_wake.notify_one();
}

void Recorder::Flush() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Each flush takes a higher ticket and waits until the writer has recorded a m_flush_done at
    // least that high.
    const uint64_t ticket = ++m_flush_wanted;
    m_wake.notify_one();
    m_flushed.wait(lock, [&] { return m_flush_done >= ticket; });
}

RecorderStats Recorder::Stats() const {
    return {m_counters.recorded, m_counters.bytes, m_counters.dropped, m_counters.paused};
}

void Recorder::WriterLoop() {
    const int64_t interval = m_options.commit_interval.count();
    int64_t next_commit = m_clock.SteadyMs() + interval;
    for (bool stop = false; !stop;) {
        std::deque<QueuedPacket> batch;
        uint64_t flush_wanted = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The wait is bounded by the next commit time, so commits still happen when no packets
            // arrive.
            m_wake.wait_for(lock, timing::LeftUntil(m_clock, next_commit), [&] {
                return m_stop || !m_queue.empty() || m_flush_wanted > m_flush_done;
            });
            batch.swap(m_queue);
            // The swapped-out batch no longer counts toward the cap while it is being written.
            m_queued_bytes = 0;
            flush_wanted = m_flush_wanted;
            stop = m_stop;
        }
        try {
            for (const QueuedPacket& item : batch) m_writer->Write(item);
            const int64_t now = m_clock.SteadyMs();
            // Committing on stop makes the final batch durable before the thread ends.
            if (now >= next_commit || flush_wanted > m_flush_done || stop) {
                m_writer->Commit();
                next_commit = now + interval;
            }
            m_writer->Maintain(now);
        } catch (const std::exception& e) {
            Log(LogLevel::kError,
                std::string("recording: ") + e.what());  // never takes the server down
        }
        // m_flush_done is set even when writing threw, so Flush never waits forever.
        if (flush_wanted > 0) {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_flush_done = flush_wanted;
            m_flushed.notify_all();
        }
    }
}

}  // namespace qs::server
