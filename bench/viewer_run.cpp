/*
 * Starts a qsserver and a copy of the real viewer for benchmarks, and writes command files into
 * the viewer's folder. ViewerServer writes the cameras and users files, then launches the server
 * on fresh 127.0.x.y addresses until its log shows it listening. Logins counts login lines in that
 * same log. Viewer copies the executable into its folder and sets XDG_RUNTIME_DIR to a private run
 * folder before starting it. SendLive drops command file 1 there, and WaitUntilGone polls until
 * that file is removed.
 */
#include "viewer_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "server/users.h"

namespace bench {
namespace {

constexpr int kViewerPort = 22609;
constexpr int kAddressTries = 20;
// Polled every 20 ms, so each start attempt makes up to 500 checks before giving up.
constexpr int kStartTimeoutMs = 10000;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The state letter sits two characters after the last ')', because the command name itself may
// contain parentheses. A zombie counts as stopped, and an unreadable stat file reads as empty,
// which also gives false.
bool IsRunning(pid_t pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// A server that cannot bind its address ends without printing the line.
bool WaitForListening(const Child& server, const std::string& log) {
    for (int waited = 0; waited < kStartTimeoutMs; waited += 20) {
        if (ReadAll(log).find("listening on port") != std::string::npos) return true;
        // Checking for exit on every poll lets a server that failed to bind cost about 20 ms
        // instead of the whole timeout.
        if (!IsRunning(server.Pid())) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string AddressToTry() {
    static std::mt19937 random{std::random_device{}()};
    const int host = std::uniform_int_distribution<int>(1, 254)(random);
    // The third octet comes from the pid, so pid 1000 gives 127.0.1.y. The host part runs from 1
    // to 254, avoiding 0 and 255.
    return "127.0." + std::to_string(getpid() % 250 + 1) + "." + std::to_string(host);
}

}  // namespace

ViewerServer::ViewerServer(const std::string& qsserver, const std::string& dir,
                           const std::string& camerasToml)
    : m_log(dir + "/server.log") {
    std::filesystem::create_directories(dir);
    const std::string cameras = dir + "/cameras.toml", users = dir + "/users.toml";
    std::ofstream(cameras) << camerasToml;
    qs::server::UserStore store;
    store.SetUser(kViewerUser, kViewerPassword, false);
    store.Save(users);
    // Stops at the first address whose server reports listening; each failed try replaces the
    // previous Child.
    for (int i = 0; i < kAddressTries && m_address.empty(); ++i) {
        const std::string address = AddressToTry();
        m_process = std::make_unique<Child>(
            std::vector<std::string>{qsserver, "--config", cameras, "--users", users, "--listen",
                                     address + ":" + std::to_string(kViewerPort)},
            m_log);
        if (WaitForListening(*m_process, m_log)) m_address = address;
    }
    // After all tries fail, no process is kept: Pid() gives -1 and Address() stays empty.
    if (m_address.empty()) m_process.reset();
}

int ViewerServer::Logins() const {
    const std::string log = ReadAll(m_log);
    int logins = 0;
    // Resuming at at + 1 counts every occurrence exactly once.
    for (size_t at = log.find(" logged in as "); at != std::string::npos;
         at = log.find(" logged in as ", at + 1))
        ++logins;
    return logins;
}

std::string FileCamerasToml(const std::string& mainFile, const std::string& subFile, int count) {
    std::ostringstream toml;
    // Every camera gets number and id equal to i and the same two files; count 0 gives an empty
    // string.
    for (int i = 1; i <= count; ++i)
        toml << "[[camera]]\nnumber = " << i << "\nid = " << i << "\nname = \"Camera " << i
             << "\"\nsource = \"" << mainFile << "\"\nsub_source = \"" << subFile << "\"\n";
    return toml.str();
}

Viewer::Viewer(const std::string& qstolm, const std::string& dir) : m_dir(dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/run");
    // Replaces any existing permissions with owner read, write and execute only.
    fs::permissions(dir + "/run", fs::perms::owner_all, fs::perm_options::replace);
    const std::string viewer = dir + "/" + fs::path(qstolm).filename().string();
    fs::copy_file(qstolm, viewer, fs::copy_options::overwrite_existing);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    m_process = std::make_unique<Child>(std::vector<std::string>{viewer});
}

std::string Viewer::SendLive(const std::string& server, const std::string& cameras) const {
    const std::string part = m_dir + "/.command.part", path = m_dir + "/quell1.txt";
    std::ofstream(part) << "1\n"
                        << server << "\n"
                        << cameras << "\n0\n0\n01/01/2000\n00:00:00\n01/01/2000\n00:00:00\n"
                        << kViewerUser << "\n"
                        << kViewerPassword << "\n";
    // Both names are in m_dir, so the rename swaps in the complete file in one step.
    std::rename(part.c_str(), path.c_str());
    return path;
}

bool WaitUntilGone(const std::string& path, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (access(path.c_str(), F_OK) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // This final check catches a removal during the last sleep; with timeoutMs <= 0 it is the only
    // check made.
    return access(path.c_str(), F_OK) != 0;
}

}  // namespace bench
