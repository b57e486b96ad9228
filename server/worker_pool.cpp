/*
 * Runs posted tasks on a fixed set of threads that share one mutex-guarded queue. Post appends a
 * task and wakes one thread, and each thread loops in Work taking tasks from the front. Stop sets
 * the flag, empties the queue and joins the threads.
 */
#include "server/worker_pool.h"

#include <algorithm>

namespace qs::server {

WorkerPool::WorkerPool(size_t threads) {
    // Each thread starts at once and stays in Work until Stop.
    for (size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
    Stop();
}

void WorkerPool::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping) return;
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::Stop() {
    std::deque<std::function<void()>> dropped;  // destroyed unlocked: they may own anything
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_tasks);
    }
    m_wake.notify_all();
    for (std::thread& t : m_threads) {
        // The joinable check lets Stop run twice, as when the destructor follows an explicit Stop.
        if (t.joinable()) t.join();
    }
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // The task runs with the mutex released, so it may itself call Post.
        task();
    }
}

size_t WorkersFor(size_t cap) {
    // hardware_concurrency may report 0, which the clamp raises to 1, and a cap of 0 is treated as
    // 1. For example, 16 cores with a cap of 4 give 4 threads.
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, std::max<size_t>(cap, 1));
}

}  // namespace qs::server
