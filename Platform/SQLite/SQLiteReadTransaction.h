#pragma once

#include "Platform/SQLite/SQLiteConnection.h"

namespace corvanel {

// While it lives, the connection's statements run in one read transaction (unless one is open already):
// they see one snapshot of the file, and the file's locks are taken once rather than for every statement,
// which costs more than the statement itself for one row read by its id. Nothing may be written in it.
class SQLiteReadTransaction {
public:
    explicit SQLiteReadTransaction(SQLiteConnection& connection) : connection_(connection) {
        try {
            connection_.execute("BEGIN");
            began_ = true;
        } catch (const SQLiteConnection::Failure&) {
            // A transaction is open already: its owner ends it.
        }
    }
    // Ends the transaction it began; never throws. A failed statement may have ended it already, and
    // nothing was written in it, so rolling back ends it as a commit would.
    ~SQLiteReadTransaction() {
        if (!began_)
            return;
        try {
            connection_.execute("ROLLBACK");
        } catch (const SQLiteConnection::Failure&) {
        }
    }
    SQLiteReadTransaction(const SQLiteReadTransaction&) = delete;
    SQLiteReadTransaction& operator=(const SQLiteReadTransaction&) = delete;

private:
    SQLiteConnection& connection_;
    bool began_ = false;
};

} // namespace corvanel
