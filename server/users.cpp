/*
 * Loads, checks and saves the TOML users file, keeping one UserRecord per name in a map. Load
 * reads the whole file, takes the top-level fake_salt_key, then turns each table under "user" into
 * a record, throwing UsersError at the first bad field. Save writes the same layout back through
 * WriteOwnerOnlyFile. SetUser derives a SCRAM verifier from a password with a fresh salt, so only
 * the verifier is kept.
 */
#include "server/users.h"

#include <toml++/toml.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "proto/crypto.h"
#include "server/private_file.h"

namespace qs::server {
namespace {

// Load requires at least this many decoded bytes for the fake salt key, and a new store generates
// exactly this many.
constexpr size_t kFakeSaltKeySize = 32;

[[noreturn]] void Fail(const std::string& what) {
    throw UsersError(what);
}

// A missing key, a non-string value, Base64 that does not decode, or fewer than min_size bytes all
// give the same error naming the place and the key; longer values are accepted.
proto::Bytes DecodeField(const toml::table& t, const char* key, size_t min_size,
                         const std::string& where) {
    const auto text = t[key].value<std::string>();
    const auto bytes = text ? proto::Base64Decode(*text) : std::nullopt;
    if (!bytes || bytes->size() < min_size) Fail(where + ": bad or missing '" + key + "'");
    return *bytes;
}

UserRecord ReadUser(const toml::table& t, const std::string& where) {
    UserRecord u;
    // A missing admin flag means a non-admin user.
    u.admin = t["admin"].value_or(false);
    // A missing count reads as 0 and goes through the same range check as any other value.
    const int64_t iterations = t["iterations"].value_or(int64_t{0});
    if (iterations < proto::kScramMinIterations || iterations > proto::kScramMaxIterations) {
        Fail(where + ": bad 'iterations'");
    }
    u.credentials.iterations = static_cast<uint32_t>(iterations);
    // The salt needs at least 8 bytes, and each key needs at least a full SHA-256 digest.
    u.credentials.salt = DecodeField(t, "salt", 8, where);
    u.credentials.stored_key = DecodeField(t, "stored_key", proto::kSha256Size, where);
    u.credentials.server_key = DecodeField(t, "server_key", proto::kSha256Size, where);
    return u;
}

}  // namespace

bool ValidUserName(const std::string& name) {
    // For example, "a.b" passes, while "a b", an empty name and a 65-character name fail.
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Load replaces this random key with the one stored in the file.
UserStore::UserStore() : m_fake_salt_key(proto::RandomBytes(kFakeSaltKeySize)) {}

UserStore UserStore::Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    toml::table root;
    try {
        root = toml::parse(text.str(), path);
    } catch (const toml::parse_error& e) {
        // Parse errors are reported as path:line: description, using the line where the error
        // starts.
        Fail(path + ":" + std::to_string(e.source().begin.line) + ": " +
             std::string(e.description()));
    }
    UserStore store;
    store.m_fake_salt_key = DecodeField(root, "fake_salt_key", kFakeSaltKeySize, path);
    // A file with no user table loads as an empty store, but fake_salt_key is still required.
    if (const toml::table* users = root["user"].as_table()) {
        for (const auto& [key, node] : *users) {
            const std::string name(key.str());
            const std::string where = path + " user '" + name + "'";
            // File entries must pass the same name rule as SetUser, and each must be a table.
            if (!ValidUserName(name) || !node.is_table()) Fail(where + ": bad entry");
            store.m_users[name] = ReadUser(*node.as_table(), where);
        }
    }
    return store;
}

void UserStore::Save(const std::string& path) const {
    toml::table users;
    for (const auto& [name, u] : m_users) {
        users.insert(name, toml::table{
                               {"admin", u.admin},
                               {"iterations", static_cast<int64_t>(u.credentials.iterations)},
                               {"salt", proto::Base64Encode(u.credentials.salt)},
                               {"stored_key", proto::Base64Encode(u.credentials.stored_key)},
                               {"server_key", proto::Base64Encode(u.credentials.server_key)},
                           });
    }
    // Mirrors Load's layout: the salt key at the top and one table per user under "user".
    toml::table root{{"fake_salt_key", proto::Base64Encode(m_fake_salt_key)},
                     {"user", std::move(users)}};
    std::ostringstream text;
    text << "# qsserver users: salted SCRAM-SHA-256 verifiers, written by 'qsserver adduser'.\n"
         << root << "\n";
    if (!WriteOwnerOnlyFile(path, text.str())) Fail("cannot write " + path);
}

void UserStore::SetUser(const std::string& name, const std::string& password, bool admin) {
    if (!ValidUserName(name)) Fail("user names have 1 to 64 of A-Z a-z 0-9 . _ -");
    UserRecord u;
    u.admin = admin;
    // The salt is new on every call, so setting the same password twice gives different verifiers.
    // A record already stored under the name is replaced.
    u.credentials = proto::MakeScramCredentials(password, proto::RandomBytes(proto::kScramSaltSize),
                                                proto::kScramDefaultIterations);
    m_users[name] = std::move(u);
}

const UserRecord* UserStore::Find(const std::string& name) const {
    const auto it = m_users.find(name);
    // Returns null for an unknown name; otherwise the pointer points into this store's map.
    return it == m_users.end() ? nullptr : &it->second;
}

}  // namespace qs::server
