#pragma once
// Hands the session's events from the I/O thread to the GUI thread, where
// the client (if it still lives) acts on them and calls the viewer back.
// Events wait in one queue; the GUI thread is woken once per batch, not
// once per event, since frames of many cameras arrive together.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "qsapi/core/session.h"

namespace qsapi {

class Client;

class GuiEvents : public SessionEvents {
public:
    explicit GuiEvents(std::weak_ptr<Client> client) : m_client(std::move(client)) {}

    void LiveFrame(proto::Frame&& frame) override;
    void SearchFrame(proto::Frame&& frame, uint32_t search) override;
    void StreamConfig(proto::StreamConfig&& config, uint32_t search) override;
    void VideoLoss(int32_t cameraId, bool lost) override;
    void ConnectionLost(const std::vector<int32_t>& liveCameras) override;
    void ConnectionRestored(const std::vector<int32_t>& liveCameras) override;

private:
    using Event = std::function<void(Client&)>;
    // Shared with the GUI thread's pending wake-up, which may outlive this.
    struct Queue {
        std::mutex mutex;
        std::deque<Event> events;
        bool wakeUpPosted = false;
        // Live frames waiting; past a limit new ones are dropped, so that a
        // busy GUI thread never makes the queue grow.
        std::atomic<int> liveFrames{0};
    };
    void Post(Event event);
    static void Drain(Queue& queue, const std::weak_ptr<Client>& client);

    std::weak_ptr<Client> m_client;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    // Coded cameras that lost a frame here: their frames are dropped up to
    // the next keyframe, since none could be decoded. I/O thread only.
    std::set<int32_t> m_awaitingKeyframe;
};

}  // namespace qsapi
