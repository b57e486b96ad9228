#pragma once
// A search's frames made on the worker pool and handed back in order. The
// session, on the I/O thread, asks for one frame at a time within its
// credit and takes the frames made back in index order; it only sends.
//
// Workers take the feed's steps one at a time under a lock (the order, and
// the archive's reads, are sequential), then draw and encode synthetic
// pictures at the same time, each with a renderer of this search that no
// other worker holds meanwhile. A queued task holds the production weakly
// and a running one strongly, for one frame: dropping the session's pointer
// cancels every frame not begun, and the last worker out frees the feed
// (and its archive hold) instead of writing into freed state.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "proto/bytes.h"
#include "server/scene.h"
#include "server/search_feed.h"
#include "server/worker_pool.h"

namespace qs::server {

class SearchProduction : public std::enable_shared_from_this<SearchProduction> {
public:
    // on_made: called on a worker each time a frame is made or the search
    // found its end; it should only post to the I/O thread.
    SearchProduction(std::unique_ptr<SearchFeed> feed, WorkerPool& workers,
                     std::function<void()> on_made);

    uint32_t Total() const { return m_total; }
    // Whether a frame may still be asked for: fewer asked than the total,
    // and the feed did not end short.
    bool MoreToAsk() const;
    // Has a worker make the next frame; Take() hands it back.
    void Ask();
    // Frames asked for and not yet taken.
    size_t InFlight() const;
    // The frames made next in index order, each as its messages (the Frame last).
    std::vector<std::vector<proto::Bytes>> Take();
    // Every frame was taken and nothing asked for is still being made.
    bool Finished() const;

private:
    void MakeNext();
    std::optional<SearchStep> NextStep();
    proto::Bytes Draw(const SearchStep& step);
    std::unique_ptr<SceneRenderer> BorrowScene(size_t scene);
    void ReturnScene(size_t scene, std::unique_ptr<SceneRenderer> renderer);

    const uint32_t m_total;
    WorkerPool& m_workers;
    const std::function<void()> m_on_made;

    std::mutex m_feed_mutex;  // the feed's steps, in order
    std::unique_ptr<SearchFeed> m_feed;

    mutable std::mutex m_mutex;  // all below
    uint32_t m_asked = 0;
    uint32_t m_taken = 0;
    uint32_t m_unanswered = 0;  // asked after the feed's end: no frame comes
    bool m_feed_ended = false;
    std::map<uint32_t, std::vector<proto::Bytes>> m_made;  // by index, not yet taken
    // Idle renderers by synthetic camera: each keeps its camera's tiles.
    std::map<size_t, std::vector<std::unique_ptr<SceneRenderer>>> m_idle_scenes;
};

}  // namespace qs::server
