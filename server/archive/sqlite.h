#pragma once
// A thin RAII layer over SQLite's C interface: a connection, prepared
// statements and transactions. Every failure throws ArchiveError.
#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "proto/bytes.h"

namespace qs::server {

struct ArchiveError : std::runtime_error {
    ArchiveError(const std::string& what, int sqlite_code = SQLITE_ERROR)
        : std::runtime_error(what), code(sqlite_code) {}
    int code;  // SQLITE_FULL and SQLITE_IOERR mean the disk, not the data
};

class Database {
public:
    // flags: SQLITE_OPEN_READONLY, or SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE.
    Database(const std::string& path, int flags);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Exec(const std::string& sql);
    sqlite3* Handle() const { return m_db; }
    const std::string& Path() const { return m_path; }
    [[noreturn]] void Fail(const std::string& what) const;

private:
    sqlite3* m_db = nullptr;
    std::string m_path;
};

class Statement {
public:
    Statement(Database& db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, columns from 0, as in SQLite.
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, const std::string& text);
    Statement& Bind(int index, const proto::Bytes& blob);
    // True while a row is there to read.
    bool Step();
    // Runs a statement that returns no rows, and makes it ready to run again.
    void Run();
    void Reset();
    int64_t Int(int column) const;
    std::string Text(int column) const;
    proto::Bytes Blob(int column) const;

private:
    Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// BEGIN IMMEDIATE on construction; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Database& m_db;
    bool m_open = true;
};

}  // namespace qs::server
