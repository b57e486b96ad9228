/*
 * Produces a search's frames on the worker pool. Each Ask posts a task. That task takes the feed's
 * next step under m_feed_mutex, either draws a synthetic picture or takes the recorded messages,
 * files the result by index under m_mutex, then calls on_made. Take returns only an unbroken run
 * starting at m_taken. So frames made out of order still leave in index order.
 */
#include "server/search_production.h"

#include <utility>

#include "server/camera.h"
#include "server/jpeg_encoder.h"

namespace qs::server {
namespace {

// One encoder per worker thread: libjpeg-turbo's handle is not shared.
JpegEncoder& WorkerEncoder() {
    thread_local JpegEncoder encoder;
    return encoder;
}

}  // namespace

SearchProduction::SearchProduction(std::unique_ptr<SearchFeed> feed, WorkerPool& workers,
                                   std::function<void()> on_made)
    : m_total(feed->Total()),
      m_workers(workers),
      m_on_made(std::move(on_made)),
      m_feed(std::move(feed)) {}

bool SearchProduction::MoreToAsk() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Once a task finds the feed ended, nothing more is asked, even below the total.
    return !m_feed_ended && m_asked < m_total;
}

void SearchProduction::Ask() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_asked;
    }
    // The queued task holds only a weak pointer; if the production is gone, lock fails and the
    // task does nothing.
    m_workers.Post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->MakeNext();
    });
}

size_t SearchProduction::InFlight() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 5 asked, 2 taken and 1 unanswered, 2 frames are still being made or waiting in m_made.
    return m_asked - m_taken - m_unanswered;
}

std::vector<std::vector<proto::Bytes>> SearchProduction::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::vector<proto::Bytes>> out;
    // The loop stops at the first gap: with m_taken 2 and frames 3 and 4 made, nothing comes out
    // until 2 arrives.
    for (auto it = m_made.begin(); it != m_made.end() && it->first == m_taken;
         it = m_made.erase(it)) {
        out.push_back(std::move(it->second));
        ++m_taken;
    }
    return out;
}

bool SearchProduction::Finished() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool all_answered = m_taken + m_unanswered == m_asked;
    // Finished needs every ask answered or taken, nothing left made, and either the feed over or
    // the whole total taken.
    return all_answered && m_made.empty() && (m_feed_ended || m_taken == m_total);
}

void SearchProduction::MakeNext() {
    std::optional<SearchStep> step = NextStep();
    if (!step) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_feed_ended = true;
        // A task that finds the feed over makes no frame. Counting it as unanswered lets InFlight
        // and Finished settle.
        ++m_unanswered;
    } else {
        std::vector<proto::Bytes> messages;
        if (step->camera)
            messages.push_back(Draw(*step));
        else
            messages = std::move(step->messages);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_made.emplace(step->index, std::move(messages));
    }
    // on_made runs after the lock is released.
    m_on_made();
}

std::optional<SearchStep> SearchProduction::NextStep() {
    std::lock_guard<std::mutex> lock(m_feed_mutex);
    return m_feed->Next();
}

proto::Bytes SearchProduction::Draw(const SearchStep& step) {
    // A borrowed renderer leaves the idle list, so no two workers draw with one. A new one is made
    // when none is idle.
    std::unique_ptr<SceneRenderer> scene = BorrowScene(step.scene);
    proto::Bytes frame =
        step.camera->EncodeSearchFrame(step.time_ms, step.index, *scene, WorkerEncoder());
    ReturnScene(step.scene, std::move(scene));
    return frame;
}

std::unique_ptr<SceneRenderer> SearchProduction::BorrowScene(size_t scene) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Renderers are pooled per synthetic camera, so a reused one usually still holds that camera's
    // tiles.
    auto& idle = m_idle_scenes[scene];
    if (idle.empty()) return std::make_unique<SceneRenderer>();
    std::unique_ptr<SceneRenderer> renderer = std::move(idle.back());
    idle.pop_back();
    return renderer;
}

void SearchProduction::ReturnScene(size_t scene, std::unique_ptr<SceneRenderer> renderer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idle_scenes[scene].push_back(std::move(renderer));
}

}  // namespace qs::server
