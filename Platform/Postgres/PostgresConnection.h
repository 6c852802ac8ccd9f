#pragma once

#include "Platform/Crypto/SecureBytes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::platform {

// A failure of the PostgreSQL client or server. The message is the library's or the server's own text,
// for the log only.
class PostgresError : public std::runtime_error {
public:
    enum class Kind {
        statement,             // the server refused a statement; `sqlState` says why
        connectionLost,        // the connection broke off during a request
        unreachable,           // no connection could be made: no server answered at that address
        certificateRejected,   // the server's certificate did not verify against the CA, or TLS failed
        authenticationRefused, // the server answered but refused the role, the password or the database
    };

    PostgresError(Kind kind, std::string sqlState, std::string message)
        : std::runtime_error(message), kind_(kind), sqlState_(std::move(sqlState)) {}

    Kind kind() const noexcept { return kind_; }
    // The five-character SQLSTATE the server sent, empty when it sent none.
    const std::string& sqlState() const noexcept { return sqlState_; }
    // The connection can no longer be used: it was never made or it was lost.
    bool connectionFailed() const noexcept { return kind_ != Kind::statement; }

private:
    Kind kind_;
    std::string sqlState_;
};

// Where and as whom to connect. Every field travels to libpq as one keyword's value, never as a connection
// string assembled from text, so no value can add a keyword of its own.
struct PostgresParameters {
    std::string host; // a host name, an address, or a socket folder (an absolute path)
    std::uint16_t port = 5432;
    std::string database;
    std::string user;
    SecureString password; // empty: none offered
    std::string sslMode = "prefer";
    std::string sslRootCertificate; // a CA file; empty: none
    std::string applicationName = "corvanel";
};

// One value for a statement's placeholder: text, raw bytes (bytea) or NULL.
class PostgresParameter {
public:
    static PostgresParameter text(std::string value) {
        return PostgresParameter(std::move(value), false, false);
    }
    static PostgresParameter integer(std::int64_t value) { return text(std::to_string(value)); }
    static PostgresParameter bytes(std::span<const std::uint8_t> value) {
        return PostgresParameter(std::string(value.begin(), value.end()), true, false);
    }
    static PostgresParameter null() { return PostgresParameter({}, false, true); }

    const std::string& value() const noexcept { return value_; }
    bool isBinary() const noexcept { return binary_; }
    bool isNull() const noexcept { return null_; }

private:
    PostgresParameter(std::string value, bool binary, bool null)
        : value_(std::move(value)), binary_(binary), null_(null) {}

    std::string value_;
    bool binary_;
    bool null_;
};

// The rows a statement answered, copied out of the library, every column in PostgreSQL's binary form.
class PostgresResult {
public:
    PostgresResult() = default;
    PostgresResult(std::vector<std::uint32_t> columnTypes, std::vector<std::optional<std::string>> cells,
                   std::int64_t affected);

    int rows() const noexcept;
    int columns() const noexcept { return static_cast<int>(columnTypes_.size()); }
    // Rows changed by an INSERT, UPDATE or DELETE.
    std::int64_t affected() const noexcept { return affected_; }

    bool isNull(int row, int column) const;
    // The raw bytes of a text, bytea or uuid column. Throws PostgresError for NULL.
    std::string_view bytes(int row, int column) const;
    std::string text(int row, int column) const { return std::string(bytes(row, column)); }
    // A smallint, integer or bigint column; throws PostgresError for NULL or another type.
    std::int64_t integer(int row, int column) const;
    bool boolean(int row, int column) const;

private:
    const std::optional<std::string>& cell(int row, int column) const;

    std::vector<std::uint32_t> columnTypes_;
    std::vector<std::optional<std::string>> cells_;
    std::int64_t affected_ = 0;
};

// What one statement of a pipeline came to: its rows, the server's refusal, or neither when the server
// skipped it because a statement before it in the pipeline failed.
struct PostgresOutcome {
    std::optional<PostgresResult> result;
    std::optional<PostgresError> error;

    bool skipped() const noexcept { return !result && !error; }
};

// The statements of one pipeline, queued by the caller of PostgresConnection::pipeline.
class PostgresPipeline {
public:
    // Queues one statement; the library sends it when enough is queued, without waiting for an answer.
    // `keep`: the connection keeps the statement prepared by its text, so that the server parses and plans
    // it once, not its values with it each time (a file's chunk would be copied into every plan).
    virtual void send(std::string_view sql, const std::vector<PostgresParameter>& parameters,
                      bool keep = false) = 0;

protected:
    ~PostgresPipeline() = default;
};

struct PostgresNotification {
    std::string channel;
    std::string payload;
};

// One connection to a PostgreSQL server, over libpq (in a module of ours, Platform/Modules/Postgres: libpq
// and the TLS, Kerberos and LDAP libraries behind it would be loaded at every start). Every statement goes
// through the extended protocol with its values as parameters (PQexecParams, or libpq's pipeline mode), so
// one statement text runs exactly one statement and no value ever becomes SQL text.
//
// Not thread-safe: one thread at a time uses a connection. A connection whose `exec` or wait threw a
// PostgresError with `connectionFailed` is broken for good; make a new one.
class PostgresConnection {
public:
    virtual ~PostgresConnection() = default;

    // Throws PostgresError (`unreachable`, `certificateRejected`, `authenticationRefused`) when no usable
    // connection is made; also when the library cannot be loaded (`unreachable`, naming the loader's reason).
    static std::unique_ptr<PostgresConnection> open(const PostgresParameters& parameters);

    virtual PostgresResult exec(std::string_view sql, const std::vector<PostgresParameter>& parameters) = 0;
    PostgresResult exec(std::string_view sql) { return exec(sql, {}); }

    // Runs the statements `queue` queues in one round trip, in order, and answers each one's outcome in that
    // order. Once a statement fails, the server skips the rest. Outside a transaction the pipeline is one, so
    // a failure takes back all of it; inside one, the transaction is failed, as after a failed `exec`. When
    // `queue` throws, what it queued still runs and is waited for, and its exception is rethrown. Throws
    // PostgresError when the connection fails.
    // The answers are read only once everything is sent, on a blocking connection: meant for statements with
    // small answers (writes). Statements that return many rows could fill both ends' buffers and never finish.
    virtual std::vector<PostgresOutcome> pipeline(const std::function<void(PostgresPipeline&)>& queue) = 0;

    // Runs one statement and hands its rows to `row` one at a time as the server sends them, each a result
    // of one row, so that an answer too large to hold whole costs one row's memory. When `row` throws, the
    // rest of the answer is read and dropped before the exception is rethrown, and the connection stays
    // usable. Throws PostgresError as `exec` does; rows handed over before a failure stay handed over.
    virtual void stream(std::string_view sql, const std::vector<PostgresParameter>& parameters,
                        const std::function<void(const PostgresResult&)>& row) = 0;

    // Waits until the server delivers notifications for channels this connection LISTENs to, and returns
    // them; empty once `stop` is requested. Throws PostgresError when the connection is lost.
    virtual std::vector<PostgresNotification> waitForNotifications(std::stop_token stop) = 0;

    // Whether the connection is known to be broken.
    virtual bool isBroken() const = 0;
};

// What the module offers: PostgresConnection::open opens it at the first connection.
class PostgresLibrary {
public:
    virtual std::unique_ptr<PostgresConnection> open(const PostgresParameters& parameters) = 0;

protected:
    ~PostgresLibrary() = default;
};

} // namespace corvanel::platform
