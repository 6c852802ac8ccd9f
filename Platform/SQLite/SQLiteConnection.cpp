#include "Platform/SQLite/SQLiteConnection.h"

#include <sqlite3.h>

namespace corvanel {
namespace {

constexpr int busyTimeoutMilliseconds = 2000;

std::string messageOf(sqlite3* handle) {
    const char* message = handle ? sqlite3_errmsg(handle) : nullptr;
    return message && *message ? message : "unknown";
}

// Resets the statement on every way out, so a cached statement stays usable after a failure.
struct ResetOnExit {
    sqlite3_stmt* statement;
    ~ResetOnExit() { sqlite3_reset(statement); }
};

} // namespace

SQLiteConnection::Failure::Failure(std::int32_t code, std::string message)
    : std::runtime_error("SQLite " + std::to_string(code) + ": " + message), code(code),
      message(std::move(message)) {}

std::int64_t SQLiteConnection::Row::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double SQLiteConnection::Row::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::optional<std::string> SQLiteConnection::Row::text(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    if (!text)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::string_view> SQLiteConnection::Row::textView(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    if (!text)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(text),
                            static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

std::string SQLiteConnection::immutableURI(const std::filesystem::path& file) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : file.string()) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xf];
        }
    }
    return uri + "?immutable=1";
}

std::unique_ptr<SQLiteConnection> SQLiteConnection::open(const std::filesystem::path& file, Mode mode) {
    std::string name = file.string();
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::readWrite:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case Mode::readOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::immutable:
        flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
        name = immutableURI(file);
        break;
    }
    sqlite3* handle = nullptr;
    int result = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
    if (result != SQLITE_OK) {
        std::string message = handle ? messageOf(handle) : "cannot open";
        sqlite3_close_v2(handle);
        throw Failure(result, message);
    }
    if (!handle)
        throw Failure(0, "cannot open");
    sqlite3_busy_timeout(handle, busyTimeoutMilliseconds);
    return std::unique_ptr<SQLiteConnection>(new SQLiteConnection(handle));
}

SQLiteConnection::~SQLiteConnection() {
    for (auto& [text, statement] : statements_)
        sqlite3_finalize(statement);
    sqlite3_close_v2(handle_);
}

void SQLiteConnection::fail(int code) const {
    throw Failure(code, messageOf(handle_));
}

void SQLiteConnection::execute(const std::string& sql) {
    char* error = nullptr;
    int result = sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &error);
    if (result == SQLITE_OK) {
        sqlite3_free(error);
        return;
    }
    std::string message = error && *error ? error : "unknown";
    sqlite3_free(error);
    throw Failure(result, message);
}

SQLiteConnection::Statement* SQLiteConnection::prepare(const std::string& sql) {
    if (auto found = statements_.find(sql); found != statements_.end())
        return found->second;
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v3(handle_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
        std::string message = messageOf(handle_);
        sqlite3_finalize(statement);
        throw Failure(result, message);
    }
    statements_.emplace(sql, statement);
    return statement;
}

void SQLiteConnection::bindOne(Statement* statement, int index, const ValueView& value) {
    int result = std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>)
                return sqlite3_bind_int64(statement, index, v);
            else if constexpr (std::is_same_v<T, double>)
                return sqlite3_bind_double(statement, index, v);
            else if constexpr (std::is_same_v<T, std::string_view>)
                return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else
                return sqlite3_bind_null(statement, index);
        },
        value);
    if (result != SQLITE_OK)
        fail(result);
}

void SQLiteConnection::bind(const std::vector<Value>& values, Statement* statement) {
    sqlite3_clear_bindings(statement);
    int index = 1;
    for (const Value& value : values) {
        ValueView view = std::visit(
            [](const auto& v) -> ValueView {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>)
                    return std::string_view(v);
                else
                    return v;
            },
            value);
        bindOne(statement, index++, view);
    }
}

void SQLiteConnection::run(Statement* statement, std::initializer_list<ValueView> values) {
    query(statement, values, [](const Row&) {});
}

void SQLiteConnection::query(Statement* statement, std::initializer_list<ValueView> values,
                             const std::function<void(const Row&)>& row) {
    ResetOnExit reset{statement};
    sqlite3_clear_bindings(statement);
    int index = 1;
    for (const ValueView& value : values)
        bindOne(statement, index++, value);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        row(Row(statement));
    if (result != SQLITE_DONE)
        fail(result);
}

SQLiteConnection::Stepping::Stepping(SQLiteConnection& connection, Statement* statement,
                                     std::initializer_list<ValueView> values)
    : connection_(connection), statement_(statement) {
    // The destructor does not run when binding throws here, so the statement is reset on this path too.
    ResetOnExit reset{statement};
    sqlite3_clear_bindings(statement);
    int index = 1;
    for (const ValueView& value : values)
        connection.bindOne(statement, index++, value);
    reset.statement = nullptr;
}

SQLiteConnection::Stepping::~Stepping() { sqlite3_reset(statement_); }

bool SQLiteConnection::Stepping::next() {
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW)
        return true;
    if (result != SQLITE_DONE)
        connection_.fail(result);
    return false;
}

SQLiteConnection::StopWhenRequested::StopWhenRequested(SQLiteConnection& connection, std::stop_token stop)
    : connection_(connection), stop_(std::move(stop)) {
    // A stop request costs nothing here: the handler only reads the token's flag.
    constexpr int stepsBetweenLooks = 4000;
    if (stop_.stop_possible())
        sqlite3_progress_handler(
            connection_.handle_, stepsBetweenLooks,
            [](void* token) -> int { return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0; },
            &stop_);
}

SQLiteConnection::StopWhenRequested::~StopWhenRequested() {
    if (stop_.stop_possible())
        sqlite3_progress_handler(connection_.handle_, 0, nullptr, nullptr);
}

void SQLiteConnection::run(const std::string& sql, const std::vector<Value>& values) {
    query(sql, values, [](const Row&) {});
}

void SQLiteConnection::query(const std::string& sql, const std::vector<Value>& values,
                             const std::function<void(const Row&)>& row) {
    sqlite3_stmt* statement = prepare(sql);
    ResetOnExit reset{statement};
    bind(values, statement);
    int result;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW)
        row(Row(statement));
    if (result != SQLITE_DONE)
        fail(result);
}

} // namespace corvanel
