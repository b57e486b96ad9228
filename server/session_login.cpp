// The login phase of a session: version handshake, then SCRAM-SHA-256.
#include "server/log.h"
#include "server/server.h"
#include "server/session.h"

namespace qs::server {

// Dispatches a login message only when its type matches the step the session is waiting for: Hello
// in kAwaitHello, AuthStart in kAwaitAuthStart, AuthFinish in kAwaitAuthFinish. Any other pairing
// is refused, including a right type at the wrong step such as a second Hello.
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
        // Every message alternative carries a static kType, so the generic lambda recovers the
        // wire type for the error without knowing which alternative arrived.
        const auto type = std::visit([](const auto& m) { return m.kType; }, message);
        Refuse(proto::ErrorCode::kNotLoggedIn, type,
               std::string(proto::MessageName(type)) + " before login");
    }
}

void Session::OnHello(const proto::Hello& hello) {
    // The magic is checked before the version, so a peer speaking another protocol gets kMalformed
    // rather than a version complaint.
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
    // The deadline is counted from m_connected_ms, not from now, so the whole login, the Hello
    // included, shares one time budget.
    ArmLoginDeadline(m_connected_ms + m_server.Config().login_timeout.count());
}

void Session::OnAuthStart(const proto::AuthStart& start) {
    const UserStore& users = m_server.Users();
    // A fresh SCRAM exchange is built for each AuthStart. The lookup lambda captures the user
    // store by reference, so that store must outlive m_scram. The store's fake salt key goes along
    // for names that have no record.
    m_scram.emplace(
        [&users](const std::string& name) -> std::optional<proto::ScramCredentials> {
            if (const UserRecord* u = users.Find(name)) return u->credentials;
            return std::nullopt;
        },
        users.FakeSaltKey());
    // ServerFirst parses the client-first message, and a step that is not Ok ends the login with
    // kMalformed.
    const proto::ScramStep step = m_scram->ServerFirst(start.client_first);
    if (!step.Ok()) {
        Refuse(proto::ErrorCode::kMalformed, proto::MsgType::kAuthStart, "bad SCRAM client-first");
        return;
    }
    Send(proto::AuthChallenge{step.message});
    m_state = State::kAwaitAuthFinish;
}

void Session::OnAuthFinish(const proto::AuthFinish& finish) {
    // m_scram is set here because only OnAuthStart moves the state to kAwaitAuthFinish, and it
    // does so after emplacing it. The exchange is read once and dropped before any answer goes
    // out.
    const proto::ScramStep step = m_scram->ServerFinal(finish.client_final);
    const std::string user = m_scram->User();
    m_scram.reset();
    const LoginThrottle::Time now{m_server.Clock().SteadyMs()};
    // The throttle is told about every attempt, success or failure, by user name and by address,
    // and its verdict says when the answer may be sent.
    const LoginThrottle::Verdict verdict =
        m_server.Throttle().Attempt(user, m_address, step.Ok(), now);
    if (!step.Ok()) {
        Log(LogLevel::kWarning,
            "client " + std::to_string(m_id) + " from " + m_address + " failed to log in as '" +
                user + "' (" + std::to_string(verdict.address_failures) + " failures from there, " +
                std::to_string(verdict.user_failures) + " for the name; answered in " +
                std::to_string((verdict.answer_at - now).count()) + " ms)");
    }
    // A verdict time that is not later than now means no hold, so the answer goes out at once.
    if (verdict.answer_at <= now) {
        AnswerLogin(step.Ok(), user, step.message);
        return;
    }
    // Held: no more reading, and no login deadline, until the answer goes out.
    m_state = State::kAwaitVerdict;
    m_login_timer.cancel();
    // The hold lasts answer_at minus now; for example, a verdict 800 ms ahead of now delays the
    // reply by 800 ms.
    m_verdict_timer.expires_after(verdict.answer_at - now);
    // The lambda keeps its own copies of the step result, the user name and the request id, and
    // shared_from_this keeps the session alive for the whole wait.
    m_verdict_timer.async_wait([self = shared_from_this(), ok = step.Ok(), user,
                                server_final = step.message,
                                id = m_request_id](const asio::error_code& ec) {
        // A cancelled wait, or a state other than kAwaitVerdict, means the session has already
        // moved on, so the held answer is dropped.
        if (ec || self->m_state != State::kAwaitVerdict) return;
        // The held answer is still the answer to this AuthFinish.
        self->m_request_id = id;
        self->AnswerLogin(ok, user, server_final);
        // The request id is set only while the held answer is sent, and goes back to 0 afterwards.
        self->m_request_id = 0;
        // Reading stopped during the hold, so the inbox that waited meanwhile is handled now.
        self->ProcessInbox();
    });
}

void Session::AnswerLogin(bool ok, const std::string& user, const std::string& server_final) {
    if (!ok) {
        // The same answer for an unknown user and a wrong password.
        Refuse(proto::ErrorCode::kAuthFailed, proto::MsgType::kAuthFinish,
               "unknown user or wrong password");
        return;
    }
    // A logged-in place is taken only after authentication succeeds, so failed logins never hold
    // one; when none is free, the client is refused as busy.
    if (!m_server.TakeLoggedInPlace(this)) {
        RefuseBusy("too many clients");
        return;
    }
    m_user = user;
    m_admin = m_server.Users().Find(user)->admin;
    // The login timer is cancelled here as well, because the answer can come straight from
    // OnAuthFinish without a hold.
    m_login_timer.cancel();
    m_state = State::kReady;
    Log(LogLevel::kInfo, "client " + std::to_string(m_id) + " logged in as '" + user + "'" +
                             (m_admin ? " (admin)" : ""));
    // AuthOk carries the SCRAM server-final message, so the client can check the server's
    // signature in turn.
    Send(proto::AuthOk{server_final});
}

void Session::ArmLoginDeadline(int64_t at_ms) {
    // LeftUntil turns the absolute millisecond time into a wait measured from the server clock's
    // current time.
    m_login_timer.expires_after(timing::LeftUntil(m_server.Clock(), at_ms));
    m_login_timer.async_wait(
        [self = shared_from_this()](const asio::error_code& ec) { self->OnLoginDeadline(ec); });
}

void Session::OnLoginDeadline(const asio::error_code& ec) {
    // Does nothing on a cancelled wait, on a session that is no longer reading, or once the login
    // has finished.
    if (ec || !Reading() || m_state == State::kReady) return;
    Refuse(proto::ErrorCode::kLoginTimeout, proto::MsgType::kError,
           m_state == State::kAwaitHello ? "no Hello in time" : "login took too long");
}

}  // namespace qs::server
