#pragma once
// The real qsserver with the demo cameras or others, on port 22609 of a loopback
// address of its own: the viewer always uses that port, so tests that run
// side by side tell their servers apart by address.
#include <memory>
#include <string>

#include "child_process.h"
#include "temp_dir.h"

namespace qstest {

class DemoServer {
public:
    static constexpr char kUser[] = "demo";
    static constexpr char kPassword[] = "e2e-pass";
    // A second user with the same password.
    static constexpr char kOtherUser[] = "guard";

    // Starts the server with the cameras of `config`; Address() is empty
    // when no address could be bound.
    explicit DemoServer(std::string config = QS_DEMO_CAMERAS);

    const std::string& Address() const { return m_address; }
    // Kills the server at once, as a crash would.
    void Kill();
    // Starts it again on the same address; false if it did not come up.
    bool Restart();

private:
    bool StartOn(const std::string& address);

    TempDir m_dir;
    std::string m_config;
    std::string m_users;
    std::string m_address;
    std::unique_ptr<Child> m_process;
};

}  // namespace qstest
