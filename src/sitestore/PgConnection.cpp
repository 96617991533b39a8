// SPDX-License-Identifier: GPL-3.0-or-later
#include "sitestore/PgConnection.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>

namespace halvik {

namespace {

// libpq messages end in a newline, so trailing newlines and blanks are cut ("connection refused\n"
// becomes "connection refused"); a null pointer gives an empty string.
std::string Trimmed(const char* text) {
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}

// Returns the digit's value in either case, or -1 for any other character so that Bytes can reject
// the text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// to_chars without a precision writes the shortest round-trip form in the C locale, so 0.1 is sent
// as "0.1" and never as "0,1".
PgValue PgValue::Real(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return Text(std::string(text, result.ptr));
}

// Deleter for the unique_ptr, so a PgResult frees its libpq result exactly once, whoever holds it
// last.
void PgResult::Clear::operator()(pg_result* result) const {
    PQclear(result);
}

int PgResult::Rows() const {
    return PQntuples(result_.get());
}

bool PgResult::IsNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) != 0;
}

// The length comes from PQgetlength, so a zero byte inside the value does not cut it short. A NULL
// field reads as an empty string here; MaybeText tells the two apart.
std::string PgResult::Text(int row, int column) const {
    const char* value = PQgetvalue(result_.get(), row, column);
    return std::string(value, static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

std::optional<std::string> PgResult::MaybeText(int row, int column) const {
    if (IsNull(row, column))
        return std::nullopt;
    return Text(row, column);
}

// The whole text must be a number that fits: "42" gives 42, while "4.2", "" or a value beyond
// int64 throws with the text shown.
std::int64_t PgResult::Int(int row, int column) const {
    const std::string text = Text(row, column);
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw SiteError("the site store sent '" + text + "' where a whole number belongs");
    return value;
}

std::optional<std::int64_t> PgResult::MaybeInt(int row, int column) const {
    if (IsNull(row, column))
        return std::nullopt;
    return Int(row, column);
}

// from_chars ignores the locale, and extra_float_digits = 3 (set on connecting) makes the server
// send enough digits to read back the stored double.
std::optional<double> PgResult::MaybeReal(int row, int column) const {
    if (IsNull(row, column))
        return std::nullopt;
    const std::string text = Text(row, column);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw SiteError("the site store sent '" + text + "' where a number belongs");
    return value;
}

// Results come in text format, so bytea arrives as "\x" plus two hex digits per byte: "\x41ff" is
// 6 characters and gives the 2 bytes 0x41 and 0xFF (6 / 2 - 1 reserved). An odd length would leave
// half a byte, so it is refused.
std::string PgResult::Bytes(int row, int column) const {
    const std::string text = Text(row, column);
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x' || text.size() % 2 != 0)
        throw SiteError("the site store sent bytes in a form this program does not read");
    std::string bytes;
    bytes.reserve(text.size() / 2 - 1);
    for (std::size_t i = 2; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            throw SiteError("the site store sent bytes in a form this program does not read");
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return bytes;
}

// PQcmdTuples gives an empty text for commands that report no count, which reads as 0.
std::int64_t PgResult::Affected() const {
    const char* text = PQcmdTuples(result_.get());
    return text && *text ? std::strtoll(text, nullptr, 10) : 0;
}

int PgResult::Status() const {
    return PQresultStatus(result_.get());
}

std::string PgResult::ErrorMessage() const {
    return Trimmed(PQresultErrorMessage(result_.get()));
}

// Empty when the result carries no SQLSTATE, as with errors raised on the client side.
std::string PgResult::SqlState() const {
    const char* state = PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE);
    return state ? state : "";
}

PgConnection::PgConnection(const std::string& conninfo) {
    // Earlier keywords are defaults: the expanded connection string given as dbname overrides
    // them.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "halvik", conninfo.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (conn_ == nullptr)
        throw SiteError("the site store cannot be reached: out of memory", {}, true);
    // A constructor that throws runs no destructor, so the failed connection is finished here
    // before throwing.
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = Trimmed(PQerrorMessage(conn_));
        PQfinish(conn_);
        conn_ = nullptr;
        throw SiteError("the site store cannot be reached: " + why, {}, true);
    }
    // The server's notices ("already a member") are not for the user; errors come as results.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Numbers and times in the forms this program reads, whatever the server's defaults.
    Exec("SET TIME ZONE 'UTC'");
    // Makes the server send floats with full precision, which MaybeReal relies on.
    Exec("SET extra_float_digits = 3");
    // Halvik's statements are short; compiling one (the server's JIT starts on estimated cost)
    // took a listing of 100,000 records from tens of milliseconds to seconds.
    Exec("SET jit = off");
}

PgConnection::~PgConnection() {
    if (conn_)
        PQfinish(conn_);
}

// Each parameter fills three parallel arrays: a null pointer for NULL, its length and format 1 for
// bytes. Types are left for the server to infer, and results are asked for as text (the final 0),
// which is why PgResult parses texts.
PgResult PgConnection::Exec(const std::string& sql, const std::vector<PgValue>& params) {
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const PgValue& p : params) {
        values.push_back(p.data ? p.data->data() : nullptr);
        lengths.push_back(p.data ? static_cast<int>(p.data->size()) : 0);
        formats.push_back(p.binary ? 1 : 0);
    }
    PgResult result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                 values.data(), lengths.data(), formats.data(), 0));
    return CheckedResult(std::move(result));
}

// PQexec accepts several statements in one string and returns one result, which is checked like
// any other.
void PgConnection::ExecScript(const std::string& sql) {
    CheckedResult(PgResult(PQexec(conn_, sql.c_str())));
}

// Any status other than the two success ones throws, and so does a null result, which
// PQresultStatus reports as a fatal error. `lost` lets callers tell a dead connection from a
// refused statement.
PgResult PgConnection::CheckedResult(PgResult result) {
    const int status = result.Status();
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    const bool lost = PQstatus(conn_) != CONNECTION_OK;
    std::string why = Trimmed(result.ErrorMessage().c_str());
    if (why.empty())
        why = Trimmed(PQerrorMessage(conn_));
    if (why.empty())
        why = "no answer";
    // Strips the severity prefix with its two blanks: "ERROR:  permission denied for table x"
    // becomes "the site store: permission denied for table x".
    if (why.rfind("ERROR:  ", 0) == 0)
        why.erase(0, 8);
    throw SiteError("the site store: " + why, result.SqlState(), lost);
}

bool PgConnection::Broken() const {
    return PQstatus(conn_) != CONNECTION_OK;
}

std::string PgConnection::UserName() const {
    return PQuser(conn_);
}

// Nested transactions all use the same savepoint name; PostgreSQL resolves it to the most recent
// one, so each level rolls back or releases only its own.
PgTransaction::PgTransaction(PgConnection& connection) : connection_(connection) {
    // Inside a caller's transaction this one is a savepoint of it: its Commit keeps the work
    // for the caller's commit, and a failure undoes only its own part.
    nested_ = connection_.InTransaction();
    connection_.Exec(nested_ ? "SAVEPOINT halvik_nested" : "BEGIN");
}

// Only a transaction that was never committed is rolled back. For a savepoint, the RELEASE after
// the ROLLBACK TO removes it, and the caller's transaction goes on. Errors are swallowed because a
// destructor may run while an exception is already unwinding.
PgTransaction::~PgTransaction() {
    if (open_ && !connection_.Broken()) {
        try {
            if (nested_) {
                connection_.Exec("ROLLBACK TO SAVEPOINT halvik_nested");
                connection_.Exec("RELEASE SAVEPOINT halvik_nested");
            } else {
                connection_.Exec("ROLLBACK");
            }
        } catch (const SiteError&) {
            // The connection went on the way: the server rolls back what it never saw committed.
        }
    }
}

void PgTransaction::Commit() {
    // open_ is cleared only after the statement succeeds; if COMMIT throws, the destructor still
    // rolls back.
    connection_.Exec(nested_ ? "RELEASE SAVEPOINT halvik_nested" : "COMMIT");
    open_ = false;
}

// Any status but idle counts, including a failed transaction still waiting for its ROLLBACK.
bool PgConnection::InTransaction() const {
    return PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

// Embedded quotes are doubled: a"b becomes "a""b".
std::string QuotedIdentifier(std::string_view text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace halvik
