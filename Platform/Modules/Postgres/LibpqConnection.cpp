// The only file that includes libpq's headers.
#include "Platform/Postgres/PostgresConnection.h"

#include <libpq-fe.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace corvanel::platform {
namespace {

// A connection attempt that no server answers within this long counts as unreachable; a request on a
// working connection has no limit of ours.
constexpr int connectTimeoutMilliseconds = 15'000;

std::string trimmed(const char* text) {
    std::string value = text ? text : "";
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

std::string errorText(PGconn* connection) {
    return "postgres: " + trimmed(PQerrorMessage(connection));
}

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using ResultPointer = std::unique_ptr<PGresult, ResultDeleter>;

void ignoreNotice(void*, const char*) {}

class LibpqConnection final : public PostgresConnection {
public:
    LibpqConnection(PGconn* connection, int wake) : connection_(connection), wake_(wake) {
        PQsetNoticeProcessor(connection_, ignoreNotice, nullptr);
    }
    ~LibpqConnection() override {
        PQfinish(connection_);
        ::close(wake_);
    }

    PostgresResult exec(std::string_view sql, const std::vector<PostgresParameter>& parameters) override {
        std::string statement(sql);
        Values values(parameters);
        ResultPointer result(PQexecParams(connection_, statement.c_str(), values.count(), nullptr,
                                          values.values.data(), values.lengths.data(), values.formats.data(),
                                          1));
        ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw failure(result.get(), status);
        return copied(result.get());
    }

    void stream(std::string_view sql, const std::vector<PostgresParameter>& parameters,
                const std::function<void(const PostgresResult&)>& row) override {
        std::string statement(sql);
        Values values(parameters);
        if (PQsendQueryParams(connection_, statement.c_str(), values.count(), nullptr, values.values.data(),
                              values.lengths.data(), values.formats.data(), 1) != 1)
            throw failure(nullptr, PGRES_FATAL_ERROR);
        // Set right after the send, it cannot fail but on a broken library; the answer is then left unread.
        if (PQsetSingleRowMode(connection_) != 1)
            lose();
        std::exception_ptr thrown;
        std::optional<PostgresError> failed;
        // Each row comes as a result of its own, and the answer ends with an empty one, then a null one:
        // everything up to the null one is read, whatever happened before it.
        while (ResultPointer result{PQgetResult(connection_)}) {
            ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_SINGLE_TUPLE) {
                if (thrown || failed)
                    continue;
                try {
                    row(copied(result.get()));
                } catch (...) {
                    thrown = std::current_exception();
                }
            } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && !failed) {
                failed = failure(result.get(), status);
            }
        }
        if (failed)
            throw *failed;
        if (thrown)
            std::rethrow_exception(thrown);
    }

    std::vector<PostgresOutcome> pipeline(const std::function<void(PostgresPipeline&)>& queue) override {
        if (PQenterPipelineMode(connection_) != 1)
            lose();
        Queue queued(*this);
        std::exception_ptr thrown;
        try {
            queue(queued);
        } catch (...) {
            thrown = std::current_exception();
        }
        // What was queued runs in any case; its answers are read before the connection is used again.
        if (PQpipelineSync(connection_) != 1)
            lose();
        std::vector<PostgresOutcome> outcomes;
        // A kept statement that failed to prepare: its own run is skipped, and answers this instead.
        std::optional<PostgresError> unprepared;
        for (const Queued& statement : queued.statements) {
            ResultPointer result(PQgetResult(connection_));
            if (!result)
                lose();
            // Each statement's answer ends with a null result.
            while (ResultPointer more{PQgetResult(connection_)})
                ;
            ExecStatusType status = PQresultStatus(result.get());
            PostgresOutcome outcome;
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
                outcome.result = copied(result.get());
            else if (status != PGRES_PIPELINE_ABORTED)
                outcome.error = failure(result.get(), status);
            if (outcome.error && outcome.error->connectionFailed())
                throw *outcome.error;
            if (statement.prepares) {
                if (outcome.result)
                    prepared_.emplace(statement.prepares->first, statement.prepares->second);
                else
                    unprepared = std::move(outcome.error);
                continue;
            }
            if (outcome.skipped() && unprepared)
                outcome.error = std::exchange(unprepared, std::nullopt);
            outcomes.push_back(std::move(outcome));
        }
        ResultPointer sync(PQgetResult(connection_));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC ||
            PQexitPipelineMode(connection_) != 1)
            lose();
        if (thrown)
            std::rethrow_exception(thrown);
        return outcomes;
    }

private:
    // A statement's values as libpq takes them; they point into the parameters.
    struct Values {
        explicit Values(const std::vector<PostgresParameter>& parameters) {
            for (const PostgresParameter& parameter : parameters) {
                values.push_back(parameter.isNull() ? nullptr : parameter.value().data());
                lengths.push_back(static_cast<int>(parameter.value().size()));
                formats.push_back(parameter.isBinary() ? 1 : 0);
            }
        }
        int count() const { return static_cast<int>(values.size()); }
        std::vector<const char*> values;
        std::vector<int> lengths, formats;
    };

    // One answer the pipeline waits for: a statement's, or the preparing of a kept one (its text and name).
    struct Queued {
        std::optional<std::pair<std::string, std::string>> prepares;
    };

    class Queue final : public PostgresPipeline {
    public:
        explicit Queue(LibpqConnection& connection) : connection_(connection) {}

        void send(std::string_view sql, const std::vector<PostgresParameter>& parameters,
                  bool keep) override {
            PGconn* pq = connection_.connection_;
            std::string statement(sql);
            Values values(parameters);
            if (!keep) {
                if (PQsendQueryParams(pq, statement.c_str(), values.count(), nullptr, values.values.data(),
                                      values.lengths.data(), values.formats.data(), 1) != 1)
                    connection_.lose();
                statements.push_back({});
                return;
            }
            std::string name;
            if (auto known = connection_.prepared_.find(statement); known != connection_.prepared_.end()) {
                name = known->second;
            } else if (auto queued = preparing_.find(statement); queued != preparing_.end()) {
                name = queued->second;
            } else {
                // Kept only once the server answers that it prepared it.
                name = "corvanel_" + std::to_string(++connection_.names_);
                if (PQsendPrepare(pq, name.c_str(), statement.c_str(), values.count(), nullptr) != 1)
                    connection_.lose();
                statements.push_back({std::pair{statement, name}});
                preparing_.emplace(statement, name);
            }
            if (PQsendQueryPrepared(pq, name.c_str(), values.count(), values.values.data(),
                                    values.lengths.data(), values.formats.data(), 1) != 1)
                connection_.lose();
            statements.push_back({});
        }

        std::vector<Queued> statements;

    private:
        LibpqConnection& connection_;
        std::map<std::string, std::string, std::less<>> preparing_;
    };

    // The error a statement's result carries; a broken connection breaks this one for good.
    PostgresError failure(PGresult* result, ExecStatusType status) {
        std::string sqlState;
        std::string message = errorText(connection_);
        if (result) {
            if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
                sqlState = state;
            if (const char* text = PQresultErrorMessage(result); text && *text)
                message = "postgres: " + trimmed(text);
        }
        if (PQstatus(connection_) == CONNECTION_BAD) {
            broken_ = true;
            return PostgresError(PostgresError::Kind::connectionLost, sqlState, message);
        }
        if (status != PGRES_FATAL_ERROR && sqlState.empty())
            message = "postgres: unexpected result " + std::string(PQresStatus(status));
        return PostgresError(PostgresError::Kind::statement, sqlState, message);
    }

    static PostgresResult copied(PGresult* result) {
        int rows = PQntuples(result);
        int columns = PQnfields(result);
        std::vector<std::uint32_t> types;
        for (int column = 0; column < columns; ++column)
            types.push_back(PQftype(result, column));
        std::vector<std::optional<std::string>> cells;
        cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column) {
                if (PQgetisnull(result, row, column))
                    cells.emplace_back();
                else
                    cells.emplace_back(
                        std::string(PQgetvalue(result, row, column),
                                    static_cast<std::size_t>(PQgetlength(result, row, column))));
            }
        std::int64_t affected = 0;
        if (const char* tuples = PQcmdTuples(result); tuples && *tuples)
            affected = std::strtoll(tuples, nullptr, 10);
        return PostgresResult(std::move(types), std::move(cells), affected);
    }

public:
    std::vector<PostgresNotification> waitForNotifications(std::stop_token stop) override {
        std::stop_callback wake(stop, [this] {
            std::uint64_t one = 1;
            ssize_t ignored = ::write(wake_, &one, sizeof one);
            (void)ignored;
        });
        while (!stop.stop_requested()) {
            if (PQconsumeInput(connection_) == 0)
                lose();
            std::vector<PostgresNotification> notifications;
            while (PGnotify* notify = PQnotifies(connection_)) {
                notifications.push_back(
                    {notify->relname ? notify->relname : "", notify->extra ? notify->extra : ""});
                PQfreemem(notify);
            }
            if (!notifications.empty())
                return notifications;
            pollfd fds[2] = {{PQsocket(connection_), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (fds[0].fd < 0)
                lose();
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                lose();
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                ssize_t ignored = ::read(wake_, &count, sizeof count);
                (void)ignored;
            }
        }
        return {};
    }

    bool isBroken() const override { return broken_ || PQstatus(connection_) == CONNECTION_BAD; }

private:
    [[noreturn]] void lose() {
        broken_ = true;
        throw PostgresError(PostgresError::Kind::connectionLost, "", errorText(connection_));
    }

    PGconn* connection_;
    int wake_;
    bool broken_ = false;
    // The kept statements this connection's server has prepared: text to name.
    std::map<std::string, std::string, std::less<>> prepared_;
    std::uint64_t names_ = 0;
};

struct ConnectionDeleter {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};

class Libpq final : public PostgresLibrary {
public:
    std::unique_ptr<PostgresConnection> open(const PostgresParameters& parameters) override {
        std::string port = std::to_string(parameters.port);
        std::string password(parameters.password.begin(), parameters.password.end());
        std::vector<const char*> keywords, values;
        auto add = [&](const char* keyword, const std::string& value) {
            if (value.empty())
                return;
            keywords.push_back(keyword);
            values.push_back(value.c_str());
        };
        add("host", parameters.host);
        add("port", port);
        add("dbname", parameters.database);
        add("user", parameters.user);
        add("password", password);
        add("sslmode", parameters.sslMode);
        add("sslrootcert", parameters.sslRootCertificate);
        add("application_name", parameters.applicationName);
        static const std::string utf8 = "UTF8", on = "1", off = "disable", idle = "30", interval = "10",
                                 count = "3";
        add("client_encoding", utf8);
        // Kerberos is never ours to use; asking for it would stall on a machine with a stale ticket setup.
        add("gssencmode", off);
        // A server that vanishes without closing the connection is noticed within a minute or so.
        add("keepalives", on);
        add("keepalives_idle", idle);
        add("keepalives_interval", interval);
        add("keepalives_count", count);
        keywords.push_back(nullptr);
        values.push_back(nullptr);

        std::unique_ptr<PGconn, ConnectionDeleter> connection(
            PQconnectStartParams(keywords.data(), values.data(), 0));
        platform::cleanse(password.data(), password.size());
        if (!connection)
            throw PostgresError(PostgresError::Kind::unreachable, "", "postgres: out of memory");
        if (PQstatus(connection.get()) == CONNECTION_BAD)
            throw PostgresError(PostgresError::Kind::unreachable, "", errorText(connection.get()));

        PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
        ConnStatusType last = PQstatus(connection.get());
        while (polling != PGRES_POLLING_OK) {
            if (polling == PGRES_POLLING_FAILED)
                throw failure(connection.get(), last);
            pollfd fd{PQsocket(connection.get()),
                      static_cast<short>(polling == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
            int ready = ::poll(&fd, 1, connectTimeoutMilliseconds);
            if (ready == 0)
                throw PostgresError(PostgresError::Kind::unreachable, "",
                                    "postgres: no answer within 15 seconds");
            if (ready < 0 && errno != EINTR)
                throw PostgresError(PostgresError::Kind::unreachable, "",
                                    std::string("postgres: ") + std::strerror(errno));
            last = PQstatus(connection.get());
            polling = PQconnectPoll(connection.get());
        }
        int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0)
            throw PostgresError(PostgresError::Kind::unreachable, "", "postgres: no event descriptor");
        return std::make_unique<LibpqConnection>(connection.release(), wake);
    }

private:
    // What a failed attempt means, from how far it got: a server that never answered is offline; one that
    // failed the TLS handshake or its verification is a certificate refused; one that asked for a password
    // and refused it, or refused the role or database after it, refused us. A server that answered before
    // any password with an error (starting up, too many clients) is taken as unreachable for now.
    static PostgresError failure(PGconn* connection, ConnStatusType last) {
        std::string message = errorText(connection);
        if (last == CONNECTION_SSL_STARTUP)
            return PostgresError(PostgresError::Kind::certificateRejected, "", message);
        if (PQconnectionUsedPassword(connection) || PQconnectionNeedsPassword(connection))
            return PostgresError(PostgresError::Kind::authenticationRefused, "", message);
        return PostgresError(PostgresError::Kind::unreachable, "", message);
    }
};

} // namespace
} // namespace corvanel::platform

// The module's one entry: PostgresConnection::open opens the module and calls it once.
extern "C" __attribute__((visibility("default"))) corvanel::platform::PostgresLibrary*
corvanel_postgres_library() {
    static corvanel::platform::Libpq library;
    return &library;
}
