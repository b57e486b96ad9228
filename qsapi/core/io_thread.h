#pragma once
// The one network thread of the process: every session's sockets and
// timers run on it.
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>

namespace qsapi {

class IoThread {
public:
    // The running thread, started by the first caller. It is never stopped:
    // sessions that static destructors close at exit still need it then.
    static IoThread& Get();

    asio::io_context& Context() { return m_io; }
    bool OnThisThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    IoThread();

    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::thread m_thread;
};

}  // namespace qsapi
