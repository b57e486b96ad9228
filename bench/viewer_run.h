#pragma once
// The real viewer as a host runs it, for the benchmarks: a qsserver on the
// viewer's fixed port, the viewer started from a folder of its own, and
// command files written into that folder the way a host writes them.
#include <sys/types.h>

#include <memory>
#include <string>

#include "processes.h"

namespace bench {

constexpr char kViewerUser[] = "bench";
constexpr char kViewerPassword[] = "bench-password";
// A small synthetic camera, for a server whose video nobody watches.
constexpr char kOneSyntheticCamera[] =
    "[[camera]]\nnumber = 1\nid = 1\nname = \"Idle\"\nwidth = 320\nheight = 240\nfps = 5\n";

// A qsserver with the cameras of `camerasToml` and the user above, on port
// 22609 (the viewer's) of a loopback address 127.0.x.y of its own, so that
// it shares no port with servers that tests run side by side.
class ViewerServer {
public:
    ViewerServer(const std::string& qsserver, const std::string& dir,
                 const std::string& camerasToml);
    // Empty when no address could be taken.
    const std::string& Address() const { return m_address; }
    pid_t Pid() const { return m_process ? m_process->Pid() : -1; }
    // How many logins its log shows so far.
    int Logins() const;

private:
    std::string m_log;
    std::string m_address;
    std::unique_ptr<Child> m_process;
};

// A cameras file of `count` cameras numbered from 1, each a looped video
// file with a smaller one as its sub stream.
std::string FileCamerasToml(const std::string& mainFile, const std::string& subFile, int count);

// The viewer, copied into `dir` (its command folder) and started there,
// with a lock folder of its own so that another viewer running on this
// machine does not stop it.
class Viewer {
public:
    Viewer(const std::string& qstolm, const std::string& dir);
    pid_t Pid() const { return m_process->Pid(); }
    const std::string& Folder() const { return m_dir; }

    // The path of command file 1 once a live command for `cameras` (say
    // "1,2") at the server is in place: written under a private name first,
    // then renamed, so the viewer never reads half a file.
    std::string SendLive(const std::string& server, const std::string& cameras) const;

private:
    std::string m_dir;
    std::unique_ptr<Child> m_process;
};

// Waits up to timeoutMs for the file to be gone; false when it is still there.
bool WaitUntilGone(const std::string& path, int timeoutMs);

}  // namespace bench
