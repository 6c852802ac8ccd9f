/* The outside reference of the search benchmark: the MATCH statements (and the person lookup) that one
 * search issues, run by plain SQLite calls over the same build and the same file, stepping every row.
 *
 * usage: bench_search_reference <index.sqlite> <statements.tsv> <rounds> [with-lines]
 * Each line of the statements file is "<query name>\t<L|T|N|S>\t<parameter>": L (a tier's statement) and T
 * (a single term's) run the parameter as a MATCH of line_fts, N of name_fts, S looks the parameter up as a folded speaker key. Lines of one query
 * follow each other. Prints "<query name> <p50 microseconds> <p95 microseconds>" per query for the statements
 * alone; with "with-lines", a second pair follows for the statements plus the line that a search result shows
 * for each meeting (the first line the tiers' statements found there, or for a meeting where only the single
 * terms are found, each in its own line, the first term's first line; read by id in id order, as a search
 * reads its moments). With a person lookup, the with-lines pass filters as a search does: rows of meetings
 * without that person are dropped as they are read, then the speaker of every remaining row is read (by id,
 * in id order) and only the person's lines are kept, before the lines shown are chosen. */
#include <sqlite3.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_STATEMENTS 64
#define MAX_QUERIES 32
#define LINE_BITS 20
#define MEETING_SLOTS (1 << 16)

/* The tables below are open addressing over power-of-two sizes; a slot counts as used when it holds the
 * table's current generation, so clearing a table costs nothing. Returns the slot holding the key, or the
 * free slot where it belongs, and says which through found. */
static unsigned probe(const long long *keys, const unsigned *used, unsigned generation, unsigned mask, int shift,
                      long long key, int *found) {
    unsigned slot = (unsigned)((unsigned long long)key * 0x9E3779B97F4A7C15ull >> shift) & mask;
    while (used[slot] == generation) {
        if (keys[slot] == key) {
            *found = 1;
            return slot;
        }
        slot = (slot + 1) & mask;
    }
    *found = 0;
    return slot;
}

/* The first line found in each meeting, by meeting key. */
struct firsts {
    long long keys[MEETING_SLOTS];
    long long rowids[MEETING_SLOTS];
    unsigned used[MEETING_SLOTS]; /* the generation that filled the slot, so clearing costs nothing */
    unsigned generation;
    long long found[MEETING_SLOTS];
    int count;
};

static void firsts_clear(struct firsts *f) {
    ++f->generation;
    f->count = 0;
}

static void firsts_add(struct firsts *f, long long rowid) {
    long long key = rowid >> LINE_BITS;
    int found;
    unsigned slot = probe(f->keys, f->used, f->generation, MEETING_SLOTS - 1, 48, key, &found);
    if (found)
        return;
    f->used[slot] = f->generation;
    f->keys[slot] = key;
    f->rowids[slot] = rowid;
    f->found[f->count++] = rowid;
}

static int firsts_contains(const struct firsts *f, long long key) {
    int found;
    probe(f->keys, f->used, f->generation, MEETING_SLOTS - 1, 48, key, &found);
    return found;
}

/* The speakers that a person lookup found, by meeting key: a meeting's speakers are chained by index. */
#define PEOPLE_CAPACITY 4096
#define SPEAKER_TEXT 64
struct people {
    long long keys[MEETING_SLOTS];
    int heads[MEETING_SLOTS];
    unsigned used[MEETING_SLOTS];
    unsigned generation;
    char speakers[PEOPLE_CAPACITY][SPEAKER_TEXT];
    int next[PEOPLE_CAPACITY];
    int count;
};

static void people_clear(struct people *p) {
    ++p->generation;
    p->count = 0;
}

static int people_slot(const struct people *p, long long key) {
    int found;
    unsigned slot = probe(p->keys, p->used, p->generation, MEETING_SLOTS - 1, 48, key, &found);
    return found ? (int)slot : -1;
}

static void people_add(struct people *p, long long key, const char *speaker) {
    if (p->count == PEOPLE_CAPACITY || strlen(speaker) >= SPEAKER_TEXT)
        return;
    int found;
    unsigned slot = probe(p->keys, p->used, p->generation, MEETING_SLOTS - 1, 48, key, &found);
    if (!found) {
        p->used[slot] = p->generation;
        p->keys[slot] = key;
        p->heads[slot] = -1;
    }
    strcpy(p->speakers[p->count], speaker);
    p->next[p->count] = p->heads[slot];
    p->heads[slot] = p->count++;
}

static int people_speaks(const struct people *p, long long key, const char *speaker) {
    int slot = people_slot(p, key);
    for (int i = slot < 0 ? -1 : p->heads[slot]; i >= 0; i = p->next[i])
        if (strcmp(p->speakers[i], speaker) == 0)
            return 1;
    return 0;
}

/* Line ids whose speaker is one of the person's speakers in that meeting. */
struct kept {
    long long ids[MEETING_SLOTS * 4];
    unsigned used[MEETING_SLOTS * 4];
    unsigned generation;
};

static void kept_add(struct kept *k, long long id) {
    int found;
    unsigned slot = probe(k->ids, k->used, k->generation, MEETING_SLOTS * 4 - 1, 46, id, &found);
    if (!found) {
        k->used[slot] = k->generation;
        k->ids[slot] = id;
    }
}

static int kept_contains(const struct kept *k, long long id) {
    int found;
    probe(k->ids, k->used, k->generation, MEETING_SLOTS * 4 - 1, 46, id, &found);
    return found;
}

/* The rows of one single-term statement, in the order they came (ascending rowid). */
struct rows {
    long long *ids;
    int count, capacity;
};

static void rows_add(struct rows *r, long long id) {
    if (r->count == r->capacity) {
        r->capacity = r->capacity ? r->capacity * 2 : 1024;
        r->ids = realloc(r->ids, (size_t)r->capacity * sizeof(long long));
    }
    r->ids[r->count++] = id;
}

/* Meetings where every term is found but no tier statement found a line: the first term's first line
 * there is the line shown, so it is read too. */
static void add_apart(struct firsts *f, struct rows *terms, int termCount) {
    int positions[MAX_STATEMENTS] = {0};
    for (;;) {
        long long key = 0;
        int any = 0;
        for (int t = 0; t < termCount; ++t)
            if (positions[t] < terms[t].count) {
                long long candidate = terms[t].ids[positions[t]] >> LINE_BITS;
                if (!any || candidate < key)
                    key = candidate;
                any = 1;
            }
        if (!any)
            return;
        int everyTerm = 1;
        long long first = 0;
        for (int t = 0; t < termCount; ++t) {
            int begin = positions[t];
            while (positions[t] < terms[t].count && terms[t].ids[positions[t]] >> LINE_BITS == key)
                ++positions[t];
            if (positions[t] == begin)
                everyTerm = 0;
            else if (t == 0)
                first = terms[t].ids[begin];
        }
        if (everyTerm && !firsts_contains(f, key))
            firsts_add(f, first);
    }
}

static int compare_rowids(const void *a, const void *b) {
    long long x = *(const long long *)a, y = *(const long long *)b;
    return x < y ? -1 : x > y;
}

struct statement {
    int query;
    char kind;
    char *parameter;
};

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static int compare(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y;
}

static sqlite3_stmt *prepare(sqlite3 *db, const char *sql) {
    sqlite3_stmt *statement = NULL;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, NULL) != SQLITE_OK) {
        fprintf(stderr, "reference: %s\n", sqlite3_errmsg(db));
        exit(1);
    }
    return statement;
}

int main(int argc, char **argv) {
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "with-lines") == 0)) {
        fprintf(stderr, "usage: %s <index.sqlite> <statements.tsv> <rounds> [with-lines]\n", argv[0]);
        return 64;
    }
    int passes = argc == 5 ? 2 : 1;
    int rounds = atoi(argv[3]);
    char uri[4096];
    snprintf(uri, sizeof uri, "file:%s?immutable=1", argv[1]);
    sqlite3 *db = NULL;
    if (sqlite3_open_v2(uri, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK) {
        fprintf(stderr, "reference: cannot open %s\n", argv[1]);
        return 1;
    }
    sqlite3_exec(db, "BEGIN", NULL, NULL, NULL);
    sqlite3_stmt *lines = prepare(db, "SELECT rowid FROM line_fts WHERE line_fts MATCH ?1");
    sqlite3_stmt *names = prepare(db, "SELECT rowid FROM name_fts WHERE name_fts MATCH ?1");
    sqlite3_stmt *speakers = prepare(db, "SELECT key, speaker FROM speaker WHERE folded = ?1");
    sqlite3_stmt *moment = prepare(db, "SELECT utterance, start, text, speaker FROM line WHERE id = ?1");
    sqlite3_stmt *lineSpeaker = prepare(db, "SELECT speaker FROM line WHERE id = ?1");
    static struct firsts firsts;
    static struct people people;
    static struct kept kept;
    static struct rows hits, everyID;
    static struct rows terms[MAX_STATEMENTS];
    int termCount = 0;

    struct statement statements[MAX_STATEMENTS];
    char *queryNames[MAX_QUERIES];
    int statementCount = 0, queryCount = 0;
    FILE *file = fopen(argv[2], "r");
    if (!file) {
        fprintf(stderr, "reference: cannot read %s\n", argv[2]);
        return 1;
    }
    char buffer[8192];
    while (fgets(buffer, sizeof buffer, file) && statementCount < MAX_STATEMENTS) {
        buffer[strcspn(buffer, "\n")] = 0;
        char *name = strtok(buffer, "\t");
        char *kind = strtok(NULL, "\t");
        char *parameter = strtok(NULL, "");
        if (!name || !kind || !parameter)
            continue;
        if (queryCount == 0 || strcmp(queryNames[queryCount - 1], name) != 0) {
            if (queryCount == MAX_QUERIES)
                break;
            queryNames[queryCount++] = strdup(name);
        }
        statements[statementCount].query = queryCount - 1;
        statements[statementCount].kind = kind[0];
        statements[statementCount].parameter = strdup(parameter);
        ++statementCount;
    }
    fclose(file);

    double *samples = calloc((size_t)queryCount * (size_t)rounds, sizeof(double));
    double *withMoments = calloc((size_t)queryCount * (size_t)rounds, sizeof(double));
    long long checksum = 0;
    for (int pass = 0; pass < passes; ++pass) {
        double *times = pass == 0 ? samples : withMoments;
        for (int round = 0; round < rounds; ++round) {
            for (int query = 0; query < queryCount; ++query) {
                double start = now_us();
                firsts_clear(&firsts);
                termCount = 0;
                hits.count = 0;
                int filtered = 0;
                if (pass == 1)
                    people_clear(&people);
                /* The person lookups first: their meetings filter the rows of the line statements. */
                for (int phase = 0; phase < 2; ++phase)
                    for (int i = 0; i < statementCount; ++i) {
                        if (statements[i].query != query || (statements[i].kind == 'S') != (phase == 0))
                            continue;
                        char kind = statements[i].kind;
                        sqlite3_stmt *statement = kind == 'N' ? names : kind == 'S' ? speakers : lines;
                        sqlite3_bind_text(statement, 1, statements[i].parameter, -1, SQLITE_TRANSIENT);
                        int rc;
                        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
                            long long rowid = sqlite3_column_int64(statement, 0);
                            checksum += rowid;
                            if (pass == 0 || kind == 'N')
                                continue;
                            if (kind == 'S') {
                                const char *speaker = (const char *)sqlite3_column_text(statement, 1);
                                if (speaker)
                                    people_add(&people, rowid, speaker);
                                filtered = 1;
                                continue;
                            }
                            if (filtered && people_slot(&people, rowid >> LINE_BITS) < 0)
                                continue;
                            if (kind == 'T')
                                rows_add(&terms[termCount], rowid);
                            else if (filtered)
                                rows_add(&hits, rowid);
                            else
                                firsts_add(&firsts, rowid);
                        }
                        if (pass == 1 && kind == 'T')
                            ++termCount;
                        if (rc != SQLITE_DONE) {
                            fprintf(stderr, "reference: %s\n", sqlite3_errmsg(db));
                            return 1;
                        }
                        sqlite3_reset(statement);
                    }
                if (pass == 1 && filtered) {
                    /* Only the person's own lines count: read each remaining line's speaker once. */
                    everyID.count = 0;
                    for (int k = 0; k < hits.count; ++k)
                        rows_add(&everyID, hits.ids[k]);
                    for (int t = 0; t < termCount; ++t)
                        for (int k = 0; k < terms[t].count; ++k)
                            rows_add(&everyID, terms[t].ids[k]);
                    qsort(everyID.ids, (size_t)everyID.count, sizeof(long long), compare_rowids);
                    ++kept.generation;
                    for (int k = 0; k < everyID.count; ++k) {
                        if (k > 0 && everyID.ids[k] == everyID.ids[k - 1])
                            continue;
                        sqlite3_bind_int64(lineSpeaker, 1, everyID.ids[k]);
                        if (sqlite3_step(lineSpeaker) == SQLITE_ROW) {
                            const char *speaker = (const char *)sqlite3_column_text(lineSpeaker, 0);
                            if (speaker && people_speaks(&people, everyID.ids[k] >> LINE_BITS, speaker))
                                kept_add(&kept, everyID.ids[k]);
                        }
                        sqlite3_reset(lineSpeaker);
                    }
                    for (int k = 0; k < hits.count; ++k)
                        if (kept_contains(&kept, hits.ids[k]))
                            firsts_add(&firsts, hits.ids[k]);
                    for (int t = 0; t < termCount; ++t) {
                        int count = 0;
                        for (int k = 0; k < terms[t].count; ++k)
                            if (kept_contains(&kept, terms[t].ids[k]))
                                terms[t].ids[count++] = terms[t].ids[k];
                        terms[t].count = count;
                    }
                }
                if (pass == 1) {
                    if (termCount > 0)
                        add_apart(&firsts, terms, termCount);
                    for (int t = 0; t < termCount; ++t)
                        terms[t].count = 0;
                    qsort(firsts.found, (size_t)firsts.count, sizeof(long long), compare_rowids);
                    for (int k = 0; k < firsts.count; ++k) {
                        sqlite3_bind_int64(moment, 1, firsts.found[k]);
                        while (sqlite3_step(moment) == SQLITE_ROW)
                            checksum += sqlite3_column_bytes(moment, 2) + (long long)sqlite3_column_double(moment, 1) +
                                        sqlite3_column_bytes(moment, 0) + sqlite3_column_bytes(moment, 3);
                        sqlite3_reset(moment);
                    }
                }
                times[query * rounds + round] = now_us() - start;
            }
        }
    }
    for (int query = 0; query < queryCount; ++query) {
        double *mine = samples + query * rounds, *full = withMoments + query * rounds;
        qsort(mine, (size_t)rounds, sizeof(double), compare);
        int p95 = (rounds * 95 + 99) / 100 - 1;
        printf("%s %.1f %.1f", queryNames[query], mine[rounds / 2], mine[p95]);
        if (passes == 2) {
            qsort(full, (size_t)rounds, sizeof(double), compare);
            printf(" %.1f %.1f", full[rounds / 2], full[p95]);
        }
        printf("\n");
    }
    fprintf(stderr, "reference: checksum %lld\n", checksum);
    sqlite3_finalize(lines);
    sqlite3_finalize(names);
    sqlite3_finalize(speakers);
    sqlite3_finalize(moment);
    sqlite3_finalize(lineSpeaker);
    sqlite3_close(db);
    return 0;
}
