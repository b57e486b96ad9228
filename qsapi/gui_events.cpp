#include "qsapi/gui_events.h"

#include <wx/app.h>

#include "qsapi/client.h"

namespace qsapi {
namespace {

constexpr int kMaxLiveQueued = 64;

}  // namespace

void GuiEvents::Post(std::function<void(Client&)> event) {
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app) return;
    app->CallAfter([client = m_client, event = std::move(event)] {
        if (auto c = client.lock()) event(*c);
    });
}

void GuiEvents::LiveFrame(proto::Frame&& frame) {
    if (m_liveQueued->load() >= kMaxLiveQueued) return;
    ++*m_liveQueued;
    auto shared = std::make_shared<proto::Frame>(std::move(frame));
    Post([shared, queued = m_liveQueued](Client& c) {
        --*queued;
        c.OnLiveFrame(std::move(*shared));
    });
}

void GuiEvents::SearchFrame(proto::Frame&& frame, uint32_t search) {
    auto shared = std::make_shared<proto::Frame>(std::move(frame));
    Post([shared, search](Client& c) { c.OnSearchFrame(std::move(*shared), search); });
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
