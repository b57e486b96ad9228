/*
 * Collects the session's callbacks from the I/O thread under one mutex so that a test thread can
 * inspect them. Each override locks, then counts the event or keeps a copy of its data; VideoLoss
 * is ignored. Tests reach the public fields only through Read, which runs their function under the
 * same lock. Its auto return type gives back a copy, so a lambda that returns a field yields a
 * snapshot.
 */
#pragma once
// Session events as the I/O thread reports them, kept for a test to read.
#include <mutex>
#include <vector>

#include "qsapi/core/session.h"

namespace qstest {

class RecordedEvents : public qsapi::SessionEvents {
public:
    void LiveFrame(qs::proto::Frame&& frame) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_live;
        m_lastLiveCamera = frame.camera_id;
    }
    void SearchFrame(qs::proto::Frame&& frame, uint32_t search) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_searchIndexes.push_back(frame.index);
        m_lastSearch = search;
    }
    void StreamConfig(qs::proto::StreamConfig&& config, uint32_t) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_configs.push_back(std::move(config));
    }
    void VideoLoss(int32_t, bool) override {}
    void ConnectionLost(const std::vector<int32_t>& cameras) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lost.push_back(cameras);
    }
    void ConnectionRestored(const std::vector<int32_t>& cameras) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_restored.push_back(cameras);
    }

    template <typename F>
    auto Read(F f) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(*this);
    }

    int m_live = 0;
    int32_t m_lastLiveCamera = 0;
    // The index of each search frame, in the order the frames arrived.
    std::vector<uint32_t> m_searchIndexes;
    uint32_t m_lastSearch = 0;
    std::vector<qs::proto::StreamConfig> m_configs;
    std::vector<std::vector<int32_t>> m_lost, m_restored;

private:
    std::mutex m_mutex;
};

}  // namespace qstest
