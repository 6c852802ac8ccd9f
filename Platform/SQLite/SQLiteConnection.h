#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace corvanel {

// One SQLite database connection with a cache of prepared statements keyed by their exact SQL text.
// Opened without SQLite's own mutex: the owner uses it from one thread at a time (the library store
// holds it under its lock; the command line has its own connection). Every SQLite error surfaces as
// `Failure`; nothing is retried beyond the 2000 ms busy timeout.
class SQLiteConnection {
public:
    enum class Mode {
        readWrite, // created when missing
        readOnly,  // must exist
        immutable, // read only, and promised not to change: no locks, no change detection
    };

    class Failure : public std::runtime_error {
    public:
        Failure(std::int32_t code, std::string message);
        std::int32_t code;
        std::string message;
        // "SQLite <code>: <message>", what logs and the command line show.
        std::string description() const { return what(); }
        // The low 8 bits of the code: the result without its extended part.
        std::int32_t primaryCode() const { return code & 0xff; }
        // A corrupt file (11) or one that is not a database (26).
        bool isDamagedFile() const { return primaryCode() == 11 || primaryCode() == 26; }
        // A statement ended early by a stop request (9).
        bool isInterruption() const { return primaryCode() == 9; }
    };

    // One bound parameter: integer, real, text or null, in that order.
    using Value = std::variant<std::int64_t, double, std::string, std::monostate>;
    static Value null() { return std::monostate{}; }

    using Statement = sqlite3_stmt;

    // The columns of the row a step has just yielded, read by zero-based index.
    class Row {
    public:
        explicit Row(Statement* statement) : statement_(statement) {}
        std::int64_t integer(int column) const;
        double real(int column) const;
        // Absent for NULL.
        std::optional<std::string> text(int column) const;
        // The same text without a copy, valid until the statement steps again or is reset.
        std::optional<std::string_view> textView(int column) const;

    private:
        Statement* statement_;
    };

    static std::unique_ptr<SQLiteConnection> open(const std::filesystem::path& file, Mode mode);
    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection&) = delete;
    SQLiteConnection& operator=(const SQLiteConnection&) = delete;

    // A script of one or more statements, without parameters or rows: pragmas, the schema, transactions.
    void execute(const std::string& sql);
    // One statement with its parameters; any rows it yields are passed over.
    void run(const std::string& sql, const std::vector<Value>& values);
    // One statement; `row` is called for every row it yields. The statement is reset on every path.
    void query(const std::string& sql, const std::vector<Value>& values,
               const std::function<void(const Row&)>& row);

    // A parameter that refers to its text instead of holding a copy, for statements run once per row of
    // a large write. SQLite copies the text while binding it.
    using ValueView = std::variant<std::int64_t, double, std::string_view, std::monostate>;
    // Runs a statement from `prepare` with its parameters; any rows it yields are passed over.
    void run(Statement* statement, std::initializer_list<ValueView> values);

    // Runs a statement from `prepare` with its parameters; `row` is called for every row it yields. For
    // statements run many times in one operation, where building a parameter list each time would cost
    // more than the step.
    void query(Statement* statement, std::initializer_list<ValueView> values,
               const std::function<void(const Row&)>& row);

    // One run of a prepared statement: binds the values, yields its rows through `next`, and resets the
    // statement however the run ends.
    class Stepping {
    public:
        Stepping(SQLiteConnection& connection, Statement* statement, std::initializer_list<ValueView> values);
        ~Stepping();
        Stepping(const Stepping&) = delete;
        Stepping& operator=(const Stepping&) = delete;
        // True while a step yields a row, false once the statement completes; throws Failure otherwise.
        bool next();

    private:
        SQLiteConnection& connection_;
        Statement* statement_;
    };

    // As `query` on a prepared statement, with `row` called directly rather than through a
    // std::function: for statements that yield a row per matching line of a whole library.
    template <typename RowFunction>
    void forEachRow(Statement* statement, std::initializer_list<ValueView> values, RowFunction&& row) {
        Stepping stepping(*this, statement, values);
        const Row current(statement);
        while (stepping.next())
            row(current);
    }

    // The cached statement of this exact text, prepared on first use.
    Statement* prepare(const std::string& sql);
    // Clears the statement's bindings, then binds the values to parameters 1, 2, 3...
    void bind(const std::vector<Value>& values, Statement* statement);

    // While it lives, every statement of the connection ends with a Failure that `isInterruption` once
    // `stop` is requested, looked at every few thousand steps of SQLite's machine: a long statement whose
    // answer nobody waits for any more stops within a fraction of a millisecond instead of running on.
    class StopWhenRequested {
    public:
        StopWhenRequested(SQLiteConnection& connection, std::stop_token stop);
        ~StopWhenRequested();
        StopWhenRequested(const StopWhenRequested&) = delete;
        StopWhenRequested& operator=(const StopWhenRequested&) = delete;

    private:
        SQLiteConnection& connection_;
        std::stop_token stop_;
    };

    // The file name SQLite is given for an immutable open: a "file:" URI with "immutable=1".
    static std::string immutableURI(const std::filesystem::path& file);

private:
    explicit SQLiteConnection(sqlite3* handle) : handle_(handle) {}
    [[noreturn]] void fail(int code) const;
    void bindOne(Statement* statement, int index, const ValueView& value);

    sqlite3* handle_;
    std::unordered_map<std::string, Statement*> statements_;
};

} // namespace corvanel
