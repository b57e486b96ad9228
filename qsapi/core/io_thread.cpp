#include "qsapi/core/io_thread.h"

namespace qsapi {

IoThread& IoThread::Get() {
    // Deliberately never destroyed (see the header); the process ends it.
    static IoThread* const thread = new IoThread;
    return *thread;
}

IoThread::IoThread() : m_work(asio::make_work_guard(m_io)), m_thread([this] { m_io.run(); }) {}

}  // namespace qsapi
