// The login phase of a session: version handshake, then SCRAM-SHA-256.
#include "server/log.h"
#include "server/server.h"
#include "server/session.h"

namespace qs::server {

void Session::OnLoginMessage(proto::Message& message) {
    if (auto* hello = std::get_if<proto::Hello>(&message); hello && m_state == State::kAwaitHello) {
        OnHello(*hello);
    } else if (auto* start = std::get_if<proto::AuthStart>(&message);
               start && m_state == State::kAwaitAuthStart) {
        OnAuthStart(*start);
    } else if (auto* finish = std::get_if<proto::AuthFinish>(&message);
               finish && m_state == State::kAwaitAuthFinish) {
        OnAuthFinish(*finish);
    } else {
        const auto type = std::visit([](const auto& m) { return m.kType; }, message);
        Refuse(proto::ErrorCode::kNotLoggedIn, type,
               std::string(proto::MessageName(type)) + " before login");
    }
}

void Session::OnHello(const proto::Hello& hello) {
    if (hello.magic != proto::kMagic) {
        Refuse(proto::ErrorCode::kMalformed, proto::MsgType::kHello, "not this protocol");
        return;
    }
    if (hello.version != proto::kVersion) {
        Refuse(proto::ErrorCode::kUnsupportedVersion, proto::MsgType::kHello,
               "version " + std::to_string(hello.version) +
                   " is not supported; this server speaks " + std::to_string(proto::kVersion));
        return;
    }
    Send(proto::Welcome{proto::kVersion, kMaxClientMessage});
    m_state = State::kAwaitAuthStart;
}

void Session::OnAuthStart(const proto::AuthStart& start) {
    const UserStore& users = m_server.Users();
    m_scram.emplace(
        [&users](const std::string& name) -> std::optional<proto::ScramCredentials> {
            if (const UserRecord* u = users.Find(name)) return u->credentials;
            return std::nullopt;
        },
        users.FakeSaltKey());
    const proto::ScramStep step = m_scram->ServerFirst(start.client_first);
    if (!step.Ok()) {
        Refuse(proto::ErrorCode::kMalformed, proto::MsgType::kAuthStart, "bad SCRAM client-first");
        return;
    }
    Send(proto::AuthChallenge{step.message});
    m_state = State::kAwaitAuthFinish;
}

void Session::OnAuthFinish(const proto::AuthFinish& finish) {
    const proto::ScramStep step = m_scram->ServerFinal(finish.client_final);
    const std::string user = m_scram->User();
    m_scram.reset();
    if (!step.Ok()) {
        // The same answer for an unknown user and a wrong password.
        Log("client " + std::to_string(m_id) + " failed to log in as '" + user + "'");
        Refuse(proto::ErrorCode::kAuthFailed, proto::MsgType::kAuthFinish,
               "unknown user or wrong password");
        return;
    }
    m_user = user;
    m_admin = m_server.Users().Find(user)->admin;
    m_login_timer.cancel();
    m_state = State::kReady;
    Log("client " + std::to_string(m_id) + " logged in as '" + user + "'" +
        (m_admin ? " (admin)" : ""));
    Send(proto::AuthOk{step.message});
}

void Session::OnLoginDeadline(const asio::error_code& ec) {
    if (ec || m_state == State::kReady || m_state == State::kClosing || m_state == State::kClosed) {
        return;
    }
    Refuse(proto::ErrorCode::kLoginTimeout, proto::MsgType::kError, "login took too long");
}

}  // namespace qs::server
