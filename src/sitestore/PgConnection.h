// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct pg_conn;
struct pg_result;

namespace halvik {

// A site store that cannot be reached or refused what was asked. what() is a sentence for the
// user; `sqlState` is the server's SQLSTATE ("42501" no rights, "23505" a unique key taken) or
// empty when the server never answered.
class SiteError : public std::runtime_error {
  public:
    SiteError(const std::string& message, std::string sqlState = {}, bool connectionLost = false)
        : std::runtime_error(message),
          sqlState_(std::move(sqlState)),
          connectionLost_(connectionLost) {}
    const std::string& sqlState() const { return sqlState_; }
    // True when the connection is gone (server stopped, network down): what was being done may
    // be done again later.
    bool connectionLost() const { return connectionLost_; }

  private:
    std::string sqlState_;
    bool connectionLost_ = false;
};

// One parameter of a statement: text in PostgreSQL's input form, bytes sent as binary (bytea,
// exactly), or NULL.
struct PgValue {
    std::optional<std::string> data;
    bool binary = false;

    static PgValue Null() { return {}; }
    static PgValue Text(std::string text) { return {std::move(text), false}; }
    static PgValue Bytes(std::string bytes) { return {std::move(bytes), true}; }
    static PgValue Int(std::int64_t value) { return {std::to_string(value), false}; }
    // The shortest text that reads back as the same double, in any locale.
    static PgValue Real(double value);
    template <class T>
    static PgValue Maybe(const std::optional<T>& value) {
        if (!value)
            return Null();
        if constexpr (std::is_same_v<T, double>)
            return Real(*value);
        else if constexpr (std::is_integral_v<T>)
            return Int(*value);
        else
            return Text(*value);
    }
};

// A statement's result, owned (PQclear when it goes).
class PgResult {
  public:
    explicit PgResult(pg_result* result) : result_(result) {}
    int Rows() const;
    bool IsNull(int row, int column) const;
    std::string Text(int row, int column) const;
    std::optional<std::string> MaybeText(int row, int column) const;
    std::int64_t Int(int row, int column) const;
    std::optional<std::int64_t> MaybeInt(int row, int column) const;
    std::optional<double> MaybeReal(int row, int column) const;
    // A bytea column as its bytes (the server's "\x" hex form decoded).
    std::string Bytes(int row, int column) const;
    // Rows an INSERT, UPDATE or DELETE touched.
    std::int64_t Affected() const;
    int Status() const;  // libpq's ExecStatusType
    std::string ErrorMessage() const;
    std::string SqlState() const;

  private:
    struct Clear {
        void operator()(pg_result* result) const;
    };
    std::unique_ptr<pg_result, Clear> result_;
};

// One connection to a PostgreSQL server through libpq, owned (PQfinish when it goes). Every
// statement goes through PQexecParams, its values as parameters, never pasted into the text.
class PgConnection {
  public:
    // Connects with a libpq connection string or service ("service=halvik", "host=... dbname=..."
    // or a postgresql:// URI); a connect_timeout of 10 s unless the string sets one. Throws
    // SiteError saying why the server cannot be reached.
    explicit PgConnection(const std::string& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement. Throws SiteError (with the server's message and SQLSTATE) when it fails.
    PgResult Exec(const std::string& sql, const std::vector<PgValue>& params = {});
    // Runs statements without parameters, separated by semicolons (migrations).
    void ExecScript(const std::string& sql);
    bool Broken() const;
    // True inside a transaction (BEGIN without its COMMIT or ROLLBACK yet).
    bool InTransaction() const;
    std::string UserName() const;

  private:
    PgResult CheckedResult(PgResult result);
    pg_conn* conn_ = nullptr;
};

// An explicit transaction: BEGIN when made, ROLLBACK when it goes without Commit (an exception
// on the way), so that a half-done publish leaves nothing on the server. Made inside another
// transaction, it is a savepoint of that one.
class PgTransaction {
  public:
    explicit PgTransaction(PgConnection& connection);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void Commit();

  private:
    PgConnection& connection_;
    bool open_ = true;
    bool nested_ = false;
};

// `text` quoted as an SQL identifier ("north" → "\"north\"", quotes doubled).
std::string QuotedIdentifier(std::string_view text);

}  // namespace halvik
