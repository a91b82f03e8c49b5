/*
 * Thin wrappers over the SQLite C API. TSqliteDb owns one connection, and TSqliteStatement
 * prepares one statement on it, binds named parameters, steps it and reads columns by name. A
 * statement keeps its first error and then stops working, so later bind, step and read calls do
 * nothing and return empty or zero values. Every failure is also copied into the connection's
 * LastStatementError_, where the latest one wins.
 */
#include "store/sqlite_db.h"

#include <sqlite3.h>

namespace talvesso {

// ---- TSqliteStatement ----

TSqliteStatement::TSqliteStatement(TSqliteDb& db, const std::string& sql) : Db_(db) {
  if (!db.IsOpen()) {
    Fail("database is not open");
    return;
  }
  // Only the first statement in sql is prepared; the tail pointer is not kept, so any later
  // statements are ignored.
  const int rc = sqlite3_prepare_v2(db.Handle(), sql.c_str(), static_cast<int>(sql.size() + 1),
                                    &Stmt_, nullptr);
  if (rc != SQLITE_OK) {
    Fail(sqlite3_errmsg(db.Handle()));
    // finalize accepts a null handle, and Stmt_ is reset so the destructor's finalize gets null.
    sqlite3_finalize(Stmt_);
    Stmt_ = nullptr;
  } else if (Stmt_ == nullptr) {
    // SQL that holds only whitespace or comments prepares without error but gives no statement.
    // Marking it failed keeps Step from stepping a null handle.
    Fail("empty statement");
  }
}

TSqliteStatement::~TSqliteStatement() { sqlite3_finalize(Stmt_); }

bool TSqliteStatement::Ok() const { return Error_.empty(); }

const std::string& TSqliteStatement::Error() const { return Error_; }

void TSqliteStatement::Fail(const std::string& what) const {
  if (Error_.empty()) Error_ = what;  // the first error is the one that explains the rest
  // The connection, unlike the statement, always keeps the latest message.
  Db_.LastStatementError_ = what;
}

int TSqliteStatement::ParameterIndex(const std::string& name) {
  // Returning 0 after an earlier error makes every Bind skip, so no new message replaces the first
  // one.
  if (!Ok()) return 0;
  const bool prefixed = !name.empty() && (name[0] == ':' || name[0] == '@' || name[0] == '$');
  // A bare name gets ':' in front, so callers write "PNo" for ":PNo"; names that start with '@' or
  // '$' are used as given.
  const std::string full = prefixed ? name : ":" + name;
  const int index = sqlite3_bind_parameter_index(Stmt_, full.c_str());
  if (index == 0) Fail("no parameter " + full);
  return index;
}

void TSqliteStatement::BindText(const std::string& name, const std::string& value) {
  const int index = ParameterIndex(name);
  if (index == 0) return;
  // SQLITE_TRANSIENT makes SQLite copy the text, so value may go away after the call.
  if (sqlite3_bind_text(Stmt_, index, value.data(), static_cast<int>(value.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(sqlite3_errmsg(Db_.Handle()));
}

void TSqliteStatement::BindInt(const std::string& name, int32_t value) {
  const int index = ParameterIndex(name);
  if (index == 0) return;
  if (sqlite3_bind_int(Stmt_, index, value) != SQLITE_OK) Fail(sqlite3_errmsg(Db_.Handle()));
}

void TSqliteStatement::BindInt64(const std::string& name, int64_t value) {
  const int index = ParameterIndex(name);
  if (index == 0) return;
  if (sqlite3_bind_int64(Stmt_, index, value) != SQLITE_OK) Fail(sqlite3_errmsg(Db_.Handle()));
}

bool TSqliteStatement::Step() {
  // Cleared first, so column reads after a finished or failed step report that there is no current
  // row.
  HasRow_ = false;
  if (!Ok()) return false;
  const int rc = sqlite3_step(Stmt_);
  if (rc == SQLITE_ROW) {
    HasRow_ = true;
    return true;
  }
  // SQLITE_DONE ends a select or completes a write. Any other code is recorded as a failure, and
  // both cases return false, so a caller's loop stops either way.
  if (rc != SQLITE_DONE) Fail(sqlite3_errmsg(Db_.Handle()));
  return false;
}

int TSqliteStatement::ColumnIndex(const std::string& column) const {
  if (!HasRow_) {
    Fail("no current row to read " + column + " from");
    return -1;
  }
  const int count = sqlite3_column_count(Stmt_);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(Stmt_, i);
    // Names compare without ASCII case, and the first matching column wins.
    if (name != nullptr && sqlite3_stricmp(name, column.c_str()) == 0) return i;
  }
  Fail("no column " + column);
  return -1;
}

std::string TSqliteStatement::Text(const std::string& column) const {
  const int index = ColumnIndex(column);
  if (index < 0) return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(Stmt_, index));
  if (text == nullptr) return {};  // NULL
  // The length comes from column_bytes, read after column_text, so embedded NUL bytes are kept.
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(Stmt_, index)));
}

int32_t TSqliteStatement::Int(const std::string& column) const {
  // Values outside 32 bits keep their low 32 bits, as a 32-bit field read of the row would.
  return static_cast<int32_t>(Int64(column));
}

int64_t TSqliteStatement::Int64(const std::string& column) const {
  const int index = ColumnIndex(column);
  if (index < 0) return 0;
  return sqlite3_column_int64(Stmt_, index);  // NULL and non-numeric text read as 0
}

// ---- TSqliteDb ----

TSqliteDb::~TSqliteDb() { Close(); }

bool TSqliteDb::Open(const std::string& path) {
  // Opening again closes the current connection first, so after a failure the object stays closed.
  Close();
  Error_.clear();
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // When open still returns a handle, the handle holds the message; otherwise the generic text
    // for rc is used. Either way the handle is closed.
    Error_ = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return false;
  }
  Db_ = db;
  return true;
}

void TSqliteDb::Close() {
  if (Db_ == nullptr) return;
  // close_v2 defers the real close while statements are still unfinalized, so statements that
  // outlive Close can still be finalized later.
  sqlite3_close_v2(Db_);
  Db_ = nullptr;
}

bool TSqliteDb::Execute(const std::string& sql) {
  Error_.clear();
  if (Db_ == nullptr) {
    Error_ = "database is not open";
    LastStatementError_ = Error_;
    return false;
  }
  char* message = nullptr;
  // Unlike a prepared statement, sqlite3_exec runs every statement in sql.
  if (sqlite3_exec(Db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  Error_ = message != nullptr ? message : sqlite3_errmsg(Db_);
  sqlite3_free(message);
  LastStatementError_ = Error_;
  return false;
}

}  // namespace talvesso
