#pragma once
// A fixed set of threads that run tasks in the order they were posted.
// Stop() (or the destructor) drops the tasks not yet started and joins the
// threads once their current task ends, so it never waits on queued work.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qs::server {

class WorkerPool {
public:
    explicit WorkerPool(size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    size_t Size() const { return m_threads.size(); }
    // Ignored once stopped.
    void Post(std::function<void()> task);
    void Stop();

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// hardware_concurrency(), at least 1 and at most cap.
size_t WorkersFor(size_t cap);

}  // namespace qs::server
