/* The outside reference of the indexing benchmark: a bulk insert of pre-tokenized rows into an index file
 * of the same schema, by plain SQLite calls over the same build, with prepared statements in one
 * transaction.
 *
 * usage: bench_indexing_reference <index.sqlite> <rows.tsv>
 * Rows: "L\t<id>\t<utterance>\t<start>\t<speaker or empty>\t<text>\t<tokens or empty>", "N\t<key>\t<tokens>",
 * "S\t<key>\t<speaker>\t<name>\t<folded>", "M\t<key>\t<id>\t<stamp>". The file is read whole before the
 * clock starts. Prints "<seconds> <processor seconds> <lines>". */
#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Reads all rows into one buffer, cuts them into fields in place and sends each row to one of five
   prepared inserts. main takes a row's kind with field, then its remaining fields in file order,
   binds them and lets step run the statement and make it ready for the next row. The timing runs
   from before the transaction begins until it is committed. A statement that fails to prepare or
   run ends the process with status 1, so no timing is printed for a partial load. The index file
   and its tables must already exist. */
static double seconds_of(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* Exits on failure, so callers use the statement unchecked. The persistent flag tells SQLite that
   it will be kept and run many times. */
static sqlite3_stmt *prepare(sqlite3 *db, const char *sql) {
    sqlite3_stmt *statement = NULL;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, NULL) != SQLITE_OK) {
        fprintf(stderr, "reference: %s\n", sqlite3_errmsg(db));
        exit(1);
    }
    return statement;
}

/* An insert returns no rows, so done is its only success. Without the reset the next bind would be
   refused. The reset keeps the bound values, so each row must bind every parameter again. */
static void step(sqlite3 *db, sqlite3_stmt *statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) {
        fprintf(stderr, "reference: %s\n", sqlite3_errmsg(db));
        exit(1);
    }
    sqlite3_reset(statement);
}

/* The next tab- or newline-ended field, cut in place. */
static char *field(char **cursor) {
    /* From "N\t7\tab\n" the calls return "N", "7" and "ab". Two tabs in a row give an empty
       string, so the later columns keep their places. */
    char *start = *cursor;
    char *end = start + strcspn(start, "\t\n");
    /* At the end of the buffer the cursor stays on the terminator, and further calls return empty
       strings instead of running past it. */
    if (*end)
        *end++ = 0;
    *cursor = end;
    return start;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <index.sqlite> <rows.tsv>\n", argv[0]);
        return 64;
    }
    FILE *file = fopen(argv[2], "rb");
    if (!file)
        return 1;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    /* One byte more than the file, for the terminator that stops both field and the row loop. */
    char *rows = malloc((size_t)size + 1);
    if (fread(rows, 1, (size_t)size, file) != (size_t)size)
        return 1;
    rows[size] = 0;
    fclose(file);

    sqlite3 *db = NULL;
    /* Without the create flag a missing index is an error, not a new empty file. One thread uses
       the connection, so it needs no mutex. */
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK)
        return 1;
    /* Set before the transaction, since the journal mode cannot change inside one. */
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", NULL, NULL, NULL);
    sqlite3_stmt *line = prepare(db, "INSERT INTO line(id, utterance, start, speaker, text) VALUES(?1, ?2, ?3, ?4, ?5)");
    sqlite3_stmt *lineTokens = prepare(db, "INSERT INTO line_fts(rowid, tokens) VALUES(?1, ?2)");
    sqlite3_stmt *names = prepare(db, "INSERT INTO name_fts(rowid, tokens) VALUES(?1, ?2)");
    sqlite3_stmt *speaker =
        prepare(db, "INSERT OR REPLACE INTO speaker(key, speaker, name, folded) VALUES(?1, ?2, ?3, ?4)");
    sqlite3_stmt *meeting = prepare(db, "INSERT OR REPLACE INTO meeting(key, id, stamp) VALUES(?1, ?2, ?3)");

    double start = seconds_of(CLOCK_MONOTONIC);
    double processor_start = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
    long lines = 0;
    /* One transaction for all rows; otherwise each insert would commit by itself. */
    sqlite3_exec(db, "BEGIN IMMEDIATE", NULL, NULL, NULL);
    char *cursor = rows;
    while (*cursor) {
        /* Tabs and newlines end a field alike, so each branch must take exactly the fields its row
           has. One too few, and the leftover would be read as the next row's kind. */
        char *kind = field(&cursor);
        if (kind[0] == 'L') {
            sqlite3_int64 id = strtoll(field(&cursor), NULL, 10);
            char *utterance = field(&cursor);
            double at = strtod(field(&cursor), NULL);
            char *who = field(&cursor);
            char *text = field(&cursor);
            char *tokens = field(&cursor);
            sqlite3_bind_int64(line, 1, id);
            sqlite3_bind_text(line, 2, utterance, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(line, 3, at);
            /* An empty speaker is stored as NULL. Both cases bind, or the previous line's speaker
               would remain. */
            if (*who)
                sqlite3_bind_text(line, 4, who, -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(line, 4);
            sqlite3_bind_text(line, 5, text, -1, SQLITE_TRANSIENT);
            step(db, line);
            /* The token row shares the line's id as its rowid. A line without tokens gets none but
               still counts as a line. */
            if (*tokens) {
                sqlite3_bind_int64(lineTokens, 1, id);
                sqlite3_bind_text(lineTokens, 2, tokens, -1, SQLITE_TRANSIENT);
                step(db, lineTokens);
            }
            ++lines;
        } else if (kind[0] == 'N') {
            sqlite3_bind_int64(names, 1, strtoll(field(&cursor), NULL, 10));
            sqlite3_bind_text(names, 2, field(&cursor), -1, SQLITE_TRANSIENT);
            step(db, names);
        } else if (kind[0] == 'S') {
            sqlite3_bind_int64(speaker, 1, strtoll(field(&cursor), NULL, 10));
            /* Parameters 2 to 4 follow the order of the fields in the file. */
            for (int i = 2; i <= 4; ++i)
                sqlite3_bind_text(speaker, i, field(&cursor), -1, SQLITE_TRANSIENT);
            step(db, speaker);
        } else if (kind[0] == 'M') {
            sqlite3_bind_int64(meeting, 1, strtoll(field(&cursor), NULL, 10));
            sqlite3_bind_text(meeting, 2, field(&cursor), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(meeting, 3, field(&cursor), -1, SQLITE_TRANSIENT);
            step(db, meeting);
        } else {
            fprintf(stderr, "reference: unknown row kind %s\n", kind);
            return 1;
        }
    }
    /* The commit belongs to the measured work, so it comes before the clocks are read. */
    if (sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK) {
        fprintf(stderr, "reference: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    printf("%.3f %.3f %ld\n", seconds_of(CLOCK_MONOTONIC) - start, seconds_of(CLOCK_PROCESS_CPUTIME_ID) - processor_start,
           lines);
    /* The statements go first, since SQLite refuses to close a connection that still has some.
       This cleanup is outside the timing. */
    sqlite3_finalize(line);
    sqlite3_finalize(lineTokens);
    sqlite3_finalize(names);
    sqlite3_finalize(speaker);
    sqlite3_finalize(meeting);
    sqlite3_close(db);
    free(rows);
    return 0;
}
