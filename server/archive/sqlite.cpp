/*
 * Wraps SQLite connections, statements and transactions so that each failing call throws an
 * ArchiveError carrying the database path, the failing SQL or step, and SQLite's error code.
 * Statement keeps a reference to its Database and reports through Database::Fail, so the database
 * must outlive its statements; Transaction begins with BEGIN IMMEDIATE and rolls back in its
 * destructor unless Commit ran.
 */
#include "server/archive/sqlite.h"

namespace qs::server {

Database::Database(const std::string& path, int flags) : m_path(path) {
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still leave a handle with a message; without one, only the generic
        // text for the code is available.
        const std::string why = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(m_db);
        throw ArchiveError(path + ": " + why, rc);
    }
    // Plain result codes, so ArchiveError::code compares directly with SQLITE_FULL and
    // SQLITE_IOERR.
    sqlite3_extended_result_codes(m_db, 0);
    // Readers and the writer share the file; a short wait covers a checkpoint.
    sqlite3_busy_timeout(m_db, 2000);
}

Database::~Database() {
    sqlite3_close_v2(m_db);
}

void Database::Exec(const std::string& sql) {
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
}

void Database::Fail(const std::string& what) const {
    throw ArchiveError(m_path + ": " + what + ": " + sqlite3_errmsg(m_db), sqlite3_errcode(m_db));
}

Statement::Statement(Database& db, const char* sql) : m_db(db) {
    if (sqlite3_prepare_v2(db.Handle(), sql, -1, &m_stmt, nullptr) != SQLITE_OK) db.Fail(sql);
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) m_db.Fail("bind");
    return *this;
}

Statement& Statement::Bind(int index, const std::string& text) {
    if (sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
        m_db.Fail("bind");
    }
    return *this;
}

Statement& Statement::Bind(int index, const proto::Bytes& blob) {
    // A zero-length blob, not NULL: an empty parameter set is still a value.
    if (sqlite3_bind_blob(m_stmt, index, blob.empty() ? "" : static_cast<const void*>(blob.data()),
                          static_cast<int>(blob.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
        m_db.Fail("bind");
    }
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The SQL text is copied before the reset, and the reset lets the statement be stepped again
    // after the exception.
    const std::string sql = sqlite3_sql(m_stmt);
    sqlite3_reset(m_stmt);
    m_db.Fail(sql);
}

void Statement::Run() {
    while (Step()) {
    }
    // Reset also clears the bindings, so a parameter left unbound on the next run is NULL rather
    // than the previous value.
    Reset();
}

void Statement::Reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::string Statement::Text(int column) const {
    const auto* text = sqlite3_column_text(m_stmt, column);
    // A NULL column gives an empty string; the byte count keeps text with embedded NUL bytes
    // whole.
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(m_stmt, column)))
                : std::string();
}

proto::Bytes Statement::Blob(int column) const {
    const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, column));
    return data ? proto::Bytes(data, data + sqlite3_column_bytes(m_stmt, column)) : proto::Bytes();
}

Transaction::Transaction(Database& db) : m_db(db) {
    db.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // ROLLBACK errors are ignored, because a destructor must not throw and this one runs while a
    // failure unwinds.
    if (m_open) sqlite3_exec(m_db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    m_db.Exec("COMMIT");
    // Cleared only after COMMIT succeeds; if COMMIT throws, the destructor still rolls back.
    m_open = false;
}

}  // namespace qs::server
