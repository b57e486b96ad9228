/*
 * Carries session events from the I/O thread to the GUI thread. Each event method wraps its data
 * in a closure and calls Post, which queues the closure in the shared Queue. Post wakes the GUI
 * thread through CallAfter only when no wake-up is already pending. On the GUI thread, Drain takes
 * the whole batch and runs it on the client, but only if the client still exists. Live frames are
 * capped, and a coded camera that loses a frame skips ahead to its next keyframe.
 */
#include "qsapi/gui_events.h"

#include <wx/app.h>

#include "qsapi/client.h"

namespace qsapi {
namespace {

constexpr int kMaxLiveQueued = 64;

}  // namespace

void GuiEvents::Post(Event event) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app) return;
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->events.push_back(std::move(event));
    // Returns early when a wake-up is already pending, because that wake-up will also take this
    // event.
    if (std::exchange(m_queue->wakeUpPosted, true)) return;
    // The queue is captured as a shared_ptr and the client as a weak_ptr, so the wake-up still
    // works after this object is gone.
    app->CallAfter([queue = m_queue, client = m_client] { Drain(*queue, client); });
}

void GuiEvents::Drain(Queue& queue, const std::weak_ptr<Client>& client) {
    std::deque<Event> events;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        // Swapped out under the lock, so events run unlocked. Posts made during the run go into a
        // new batch with a new wake-up.
        events.swap(queue.events);
        queue.wakeUpPosted = false;
    }
    const std::shared_ptr<Client> c = client.lock();
    if (!c) return;  // the handle was closed; its events are of no use
    for (Event& event : events) event(*c);
}

void GuiEvents::LiveFrame(proto::Frame&& frame) {
    const bool coded = frame.codec != proto::Codec::kJpeg;
    if (coded && m_awaitingKeyframe.count(frame.camera_id)) {
        if (!frame.keyframe) return;
        m_awaitingKeyframe.erase(frame.camera_id);
    }
    // liveFrames is decremented on the GUI thread as each frame runs.
    if (m_queue->liveFrames.load() >= kMaxLiveQueued) {
        if (coded) m_awaitingKeyframe.insert(frame.camera_id);
        return;
    }
    ++m_queue->liveFrames;
    // Shared so the closure can be copied, as std::function requires, without copying the frame.
    auto shared = std::make_shared<proto::Frame>(std::move(frame));
    Post([shared, queue = m_queue](Client& c) {
        --queue->liveFrames;
        c.OnLiveFrame(std::move(*shared));
    });
}

void GuiEvents::SearchFrame(proto::Frame&& frame, uint32_t search) {
    auto shared = std::make_shared<proto::Frame>(std::move(frame));
    Post([shared, search](Client& c) { c.OnSearchFrame(std::move(*shared), search); });
}

void GuiEvents::StreamConfig(proto::StreamConfig&& config, uint32_t search) {
    auto shared = std::make_shared<proto::StreamConfig>(std::move(config));
    Post([shared, search](Client& c) { c.OnStreamConfig(std::move(*shared), search); });
}

void GuiEvents::VideoLoss(int32_t cameraId, bool lost) {
    Post([cameraId, lost](Client& c) { c.OnVideoLoss(cameraId, lost); });
}

void GuiEvents::ConnectionLost(const std::vector<int32_t>& liveCameras) {
    Post([liveCameras](Client& c) { c.OnConnectionLost(liveCameras); });
}

void GuiEvents::ConnectionRestored(const std::vector<int32_t>& liveCameras) {
    Post([liveCameras](Client& c) { c.OnConnectionRestored(liveCameras); });
}

}  // namespace qsapi
