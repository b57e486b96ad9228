#pragma once
// Hands the session's events from the I/O thread to the GUI thread, where
// the client (if it still lives) acts on them and calls the viewer back.
#include <atomic>
#include <functional>
#include <memory>

#include "qsapi/core/session.h"

namespace qsapi {

class Client;

class GuiEvents : public SessionEvents {
public:
    explicit GuiEvents(std::weak_ptr<Client> client) : m_client(std::move(client)) {}

    void LiveFrame(proto::Frame&& frame) override;
    void SearchFrame(proto::Frame&& frame, uint32_t search) override;
    void VideoLoss(int32_t cameraId, bool lost) override;
    void ConnectionLost(const std::vector<int32_t>& liveCameras) override;
    void ConnectionRestored(const std::vector<int32_t>& liveCameras) override;

private:
    void Post(std::function<void(Client&)> event);

    std::weak_ptr<Client> m_client;
    // Live frames waiting for the GUI thread; past a limit new ones are
    // dropped, so that a busy GUI thread never makes the queue grow.
    std::shared_ptr<std::atomic<int>> m_liveQueued = std::make_shared<std::atomic<int>>(0);
};

}  // namespace qsapi
