#pragma once
// The users file: per user a salted SCRAM verifier and an admin flag, never a password.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "proto/scram.h"

namespace qs::server {

struct UserRecord {
    proto::ScramCredentials credentials;
    bool admin = false;
};

struct UsersError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class UserStore {
public:
    // An empty store with a fresh key for the salts of unknown users.
    UserStore();
    static UserStore Load(const std::string& path);  // throws UsersError
    void Save(const std::string& path) const;        // replaces the file atomically, mode 0600

    // Stores a verifier made with a fresh salt; throws UsersError on a bad name.
    void SetUser(const std::string& name, const std::string& password, bool admin);
    const UserRecord* Find(const std::string& name) const;
    const proto::Bytes& FakeSaltKey() const { return m_fake_salt_key; }

private:
    std::map<std::string, UserRecord> m_users;
    proto::Bytes m_fake_salt_key;
};

// 1 to 64 of A-Z a-z 0-9 . _ -
bool ValidUserName(const std::string& name);

}  // namespace qs::server
