/*
 * Tests the PostgreSQL connection class against a real server that the whole suite shares. The
 * suite starts one cluster with the users alice and bob, and each test opens its own connections
 * with parameters taken from the cluster. Session state such as temporary tables, prepared
 * statements and LISTEN ends with a test's connection, but committed rows, server settings and new
 * users stay for the tests that follow. The tests cover values, errors, pipelines, streams,
 * refusals, privileges, notifications, a restart and the access lines printed by the setup script.
 */
#include "CorvanelSync/Tests/Server/PostgresCluster.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvanel::test {
namespace {

using platform::PostgresConnection;
using platform::PostgresError;
using platform::PostgresParameter;

// Holds the shared cluster and its two users in static members, since a start is too slow to
// repeat for each test.
class PostgresServer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The pointers stay null here, and SetUp then skips each test with the reason.
        if (PostgresCluster::unavailable())
            return;
        // The cluster is stored before it starts, so that TearDownTestSuite still deletes it if
        // the start or a user's creation throws. Users can be added only once the server runs.
        cluster_ = new PostgresCluster();
        cluster_->start();
        alice_ = new PostgresCluster::User(cluster_->addUser("alice"));
        bob_ = new PostgresCluster::User(cluster_->addUser("bob"));
    }
    static void TearDownTestSuite() {
        delete alice_;
        delete bob_;
        // Deleting the cluster stops its server. After a skipped suite the pointers are null, and
        // delete does nothing.
        delete cluster_;
        cluster_ = nullptr;
    }
    void SetUp() override {
        if (auto reason = PostgresCluster::unavailable())
            GTEST_SKIP() << *reason;
        // Reached only where a cluster can run, so a null user means that the suite's setup
        // failed: that is a failure, not a skip.
        ASSERT_NE(alice_, nullptr) << "the cluster did not start";
    }

    // Gives the kind of error that opening a connection ends in. If it opens after all, the test
    // fails here, and the returned `statement` matches none of the kinds the callers expect.
    static PostgresError::Kind refusal(const platform::PostgresParameters& parameters) {
        try {
            PostgresConnection::open(parameters);
        } catch (const PostgresError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "connected";
        return PostgresError::Kind::statement;
    }

    static inline PostgresCluster* cluster_ = nullptr;
    static inline PostgresCluster::User* alice_ = nullptr;
    static inline PostgresCluster::User* bob_ = nullptr;
};

TEST_F(PostgresServer, ValuesTravelAsParametersAndComeBackInTheirBinaryForm) {
    auto connection = PostgresConnection::open(cluster_->socketParameters(*alice_));
    // Zero bytes at both ends, a quote and 0xff: a value handled as a C string or as UTF-8 text
    // would be cut or refused.
    std::vector<std::uint8_t> bytes{0, 1, '\'', 0xff, 0};
    std::string quoted = "'); DROP TABLE record; --";
    // The casts fix the type of each parameter. -5'000'000'000 needs 64 bits, and the smallint
    // makes integer() read a two-byte column beside those of four and eight.
    auto result =
        connection->exec("SELECT $1::bytea, $2::text, $3::bigint, $4::integer, $5::text IS NULL, 7::smallint",
                         {PostgresParameter::bytes(bytes), PostgresParameter::text(quoted),
                          PostgresParameter::integer(-5'000'000'000), PostgresParameter::integer(-2),
                          PostgresParameter::null()});
    ASSERT_EQ(result.rows(), 1);
    EXPECT_EQ(result.bytes(0, 0),
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    EXPECT_EQ(result.text(0, 1), quoted);
    EXPECT_EQ(result.integer(0, 2), -5'000'000'000);
    EXPECT_EQ(result.integer(0, 3), -2);
    EXPECT_TRUE(result.boolean(0, 4));
    EXPECT_EQ(result.integer(0, 5), 7);
    // Column 1 is text: reading it as an integer throws instead of converting.
    EXPECT_THROW(result.integer(0, 1), PostgresError);
}

TEST_F(PostgresServer, AStatementErrorCarriesItsSqlStateAndLeavesTheConnectionUsable) {
    auto connection = PostgresConnection::open(cluster_->socketParameters(*alice_));
    try {
        connection->exec("SELECT 1/0");
        FAIL() << "divided by zero";
    } catch (const PostgresError& error) {
        EXPECT_EQ(error.kind(), PostgresError::Kind::statement);
        // 22012 is the SQLSTATE for division by zero.
        EXPECT_EQ(error.sqlState(), "22012");
        EXPECT_FALSE(error.connectionFailed());
    }
    EXPECT_FALSE(connection->isBroken());
    EXPECT_EQ(connection->exec("SELECT 2::integer").integer(0, 0), 2);
    // One call is one statement: a second one is refused, not run.
    EXPECT_THROW(connection->exec("SELECT 1; SELECT 2"), PostgresError);
}

TEST_F(PostgresServer, APipelineAnswersEachStatementInOrderAndSkipsWhatFollowsAFailure) {
    auto connection = PostgresConnection::open(cluster_->socketParameters(*alice_));
    connection->exec("CREATE TEMPORARY TABLE seen (x integer)");
    // The view lists the prepared statements of this session alone, so the count shows what this
    // connection has kept.
    auto prepared = [&] {
        return connection->exec("SELECT count(*) FROM pg_prepared_statements").integer(0, 0);
    };
    auto seen = [&] {
        // string_agg over no rows gives null, which coalesce turns into an empty string.
        return connection->exec("SELECT coalesce(string_agg(x::text, ',' ORDER BY x), '') FROM seen")
            .text(0, 0);
    };
    // Returning x + 1 ties each answer to its own statement: 1 gives 2, and 2 gives 3.
    const char* kept = "INSERT INTO seen (x) VALUES ($1) RETURNING x + 1";

    auto outcomes = connection->pipeline([&](platform::PostgresPipeline& pipeline) {
        pipeline.send(kept, {PostgresParameter::integer(1)}, true);
        pipeline.send(kept, {PostgresParameter::integer(2)}, true);
        // The failure sits between kept statements, so the inserts before it have answers while
        // the one after it is skipped.
        pipeline.send("SELECT 1/0", {});
        pipeline.send(kept, {PostgresParameter::integer(3)}, true);
    });
    ASSERT_EQ(outcomes.size(), 4u);
    ASSERT_TRUE(outcomes[0].result && outcomes[1].result);
    EXPECT_EQ(outcomes[0].result->integer(0, 0), 2);
    EXPECT_EQ(outcomes[1].result->integer(0, 0), 3);
    ASSERT_TRUE(outcomes[2].error);
    EXPECT_EQ(outcomes[2].error->sqlState(), "22012");
    EXPECT_TRUE(outcomes[3].skipped());
    // The inserts of 1 and 2 gave results, yet the failure rolled them back with the rest.
    // Prepared statements are not undone by a rollback, so the count below is still 1.
    EXPECT_EQ(seen(), "") << "outside a transaction, a pipeline is one";
    EXPECT_EQ(prepared(), 1) << "a kept statement is prepared once";

    // A kept statement that the server cannot prepare answers the server's error, and is not kept.
    outcomes = connection->pipeline([&](platform::PostgresPipeline& pipeline) {
        pipeline.send(kept, {PostgresParameter::integer(4)}, true);
        pipeline.send("SELECT nothing FROM", {}, true);
        pipeline.send("SELECT 5", {});
    });
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].result);
    ASSERT_TRUE(outcomes[1].error);
    // 42601 is a syntax error, found while the server prepares the statement.
    EXPECT_EQ(outcomes[1].error->sqlState(), "42601");
    EXPECT_TRUE(outcomes[2].skipped());
    EXPECT_EQ(prepared(), 1);

    // What was queued before the queue threw still runs; the exception comes through.
    EXPECT_THROW(connection->pipeline([&](platform::PostgresPipeline& pipeline) {
        pipeline.send(kept, {PostgresParameter::integer(6)}, true);
        throw std::runtime_error("the file could not be read");
    }),
                 std::runtime_error);
    // Only 6 is there: 1, 2 and 4 were rolled back with their failed pipelines, while this one had
    // no failing statement and was committed.
    EXPECT_EQ(seen(), "6");
    EXPECT_FALSE(connection->isBroken());
}

TEST_F(PostgresServer, AStreamHandsOverRowsInOrderAndEndsCleanlyHoweverItStops) {
    auto connection = PostgresConnection::open(cluster_->socketParameters(*alice_));
    // The server fails on the fourth row, after sending three.
    const char* sql = "SELECT i, 6 / (4 - i) FROM generate_series($1::integer, 5) AS i";
    std::vector<std::int64_t> seen;
    // Expects one row in each call. The ASSERT leaves only this lambda, not the test.
    auto collect = [&](const platform::PostgresResult& row) {
        ASSERT_EQ(row.rows(), 1);
        seen.push_back(row.integer(0, 0));
    };
    // Starting at 5 skips the bad row: 6 / (4 - 5) is -6, so one row comes and no error. The next
    // query has no rows and must not call the receiver.
    connection->stream(sql, {PostgresParameter::integer(5)}, collect);
    connection->stream("SELECT 1 WHERE false", {}, collect);
    EXPECT_EQ(seen, std::vector<std::int64_t>{5});

    seen.clear();
    try {
        connection->stream(sql, {PostgresParameter::integer(1)}, collect);
        ADD_FAILURE() << "divided by zero";
    } catch (const PostgresError& error) {
        EXPECT_EQ(error.sqlState(), "22012");
        EXPECT_FALSE(error.connectionFailed());
    }
    // From 1 the divisors are 3, 2 and 1, then 0: the rows before the error have already been
    // handed over when it is thrown.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(connection->exec("SELECT 2::integer").integer(0, 0), 2);

    // A receiver that gives up: the rest of the answer is read past, and what it threw comes through.
    seen.clear();
    EXPECT_THROW(connection->stream("SELECT i FROM generate_series(1, 1000) AS i", {},
                                    [&](const platform::PostgresResult& row) {
                                        // The row is collected before the throw, so `seen` ends
                                        // with 1 and 2.
                                        collect(row);
                                        if (seen.size() == 2)
                                            throw std::runtime_error("the disk is full");
                                    }),
                 std::runtime_error);
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(connection->isBroken());
    EXPECT_EQ(connection->exec("SELECT 3::integer").integer(0, 0), 3);
}

TEST_F(PostgresServer, ConnectionsAreRefusedByWhatWentWrong) {
    // Each set of parameters is a working one with a single thing changed, so the kind of error
    // can come only from that change.
    auto wrongPassword = cluster_->tlsParameters(*alice_);
    wrongPassword.password = "not-the-password";
    auto otherCa = cluster_->tlsParameters(*alice_);
    otherCa.sslRootCertificate = cluster_->otherCaFile();
    auto nobodyListens = cluster_->socketParameters(*alice_);
    // The folder exists, but the server's socket is in its `socket` subfolder.
    nobodyListens.host = cluster_->folder().string();
    // Alice's password is right here, yet being kept out of the database counts as
    // authenticationRefused too.
    auto bobsDatabase = cluster_->socketParameters(*alice_);
    bobsDatabase.database = bob_->database;

    struct Case {
        const char* name;
        platform::PostgresParameters parameters;
        PostgresError::Kind kind;
    } cases[] = {
        {"a wrong password", wrongPassword, PostgresError::Kind::authenticationRefused},
        {"a certificate of another CA", otherCa, PostgresError::Kind::certificateRejected},
        {"a socket folder where no server listens", nobodyListens, PostgresError::Kind::unreachable},
        {"another user's database", bobsDatabase, PostgresError::Kind::authenticationRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal(c.parameters), c.kind);
    }
    // The unchanged TLS parameters connect, so the refusals above are not caused by a broken TLS
    // setup.
    EXPECT_NO_THROW(PostgresConnection::open(cluster_->tlsParameters(*alice_)));
}

TEST_F(PostgresServer, ARoleReadsOnlyItsOwnRowsAndNeverTheQuota) {
    auto alice = PostgresConnection::open(cluster_->socketParameters(*alice_));
    // Committed at once, so the row stays in Alice's database for the rest of the suite.
    alice->exec("INSERT INTO zone (name) VALUES ('Library')");
    // Bob, given Alice's database by name, cannot connect; neither can he reach her tables from his own.
    auto bob = PostgresConnection::open(cluster_->socketParameters(*bob_));
    // Bob's database has a `zone` table of its own, and Alice's row must not show in it.
    EXPECT_EQ(bob->exec("SELECT count(*) FROM zone").integer(0, 0), 0);
    EXPECT_THROW(bob->exec("SELECT * FROM corvanel_alice.public.zone"), PostgresError);
    try {
        alice->exec("UPDATE library SET quota = NULL");
        FAIL() << "the role changed its quota";
    } catch (const PostgresError& error) {
        // 42501 means insufficient privilege, so the update is refused for the role's rights and
        // not for its value.
        EXPECT_EQ(error.sqlState(), "42501");
    }
    // Ordinary tables are refused, although the pipeline test creates a temporary one as the same
    // role.
    EXPECT_THROW(alice->exec("CREATE TABLE mine (x integer)"), PostgresError);
}

TEST_F(PostgresServer, ANotificationWakesAWaiterAndAStopEndsTheWait) {
    auto listener = PostgresConnection::open(cluster_->socketParameters(*alice_));
    // LISTEN must come before the notification is sent: PostgreSQL delivers it only to sessions
    // already listening.
    listener->exec("LISTEN corvanel_changes");
    auto sender = PostgresConnection::open(cluster_->socketParameters(*alice_));
    sender->exec("SELECT pg_notify('corvanel_changes', $1)", {PostgresParameter::text("from-sender")});
    // An empty stop token can never be stopped, so this wait ends only with a notification or an
    // error.
    auto notifications = listener->waitForNotifications({});
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].channel, "corvanel_changes");
    EXPECT_EQ(notifications[0].payload, "from-sender");

    std::stop_source stop;
    // The stop may come before the wait begins or during it, and both must end it with an empty
    // list.
    std::thread stopper([&] { stop.request_stop(); });
    EXPECT_TRUE(listener->waitForNotifications(stop.get_token()).empty());
    stopper.join();
}

TEST_F(PostgresServer, ARestartBreaksTheConnectionAsLost) {
    auto connection = PostgresConnection::open(cluster_->socketParameters(*alice_));
    // Returns once the server is up again, so the error below comes from the cut connection and
    // not from a server still starting.
    cluster_->restart();
    try {
        connection->exec("SELECT 1");
        FAIL() << "a statement ran on a connection the restart cut";
    } catch (const PostgresError& error) {
        EXPECT_TRUE(error.connectionFailed());
    }
    EXPECT_TRUE(connection->isBroken());
    // The broken connection is not revived: a new one has to be opened, and the same parameters
    // still serve.
    EXPECT_NO_THROW(PostgresConnection::open(cluster_->socketParameters(*alice_))->exec("SELECT 1"));
}

// scripts/sync-server-setup prints the pg_hba.conf lines of its user: with them alone beside the
// administrator's, the user logs in through the socket folder and over TLS, and without them neither.
TEST_F(PostgresServer, TheSetupScriptsPrintedLinesLetItsUserInBySocketAndOverTls) {
    // Calls the script directly, because addUser gives back only the user and drops the printed
    // lines.
    const ProgramRun run = cluster_->setup({"carol"});
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<std::string> printed;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("local ", 0) == 0 || line.rfind("hostssl ", 0) == 0)
            printed.push_back(line);
    EXPECT_EQ(printed, (std::vector<std::string>{"local corvanel_carol carol scram-sha-256",
                                                 "hostssl corvanel_carol carol all scram-sha-256"}))
        << run.output;
    // Skips the ten characters of the label and takes the next 24, so this relies on the password
    // having that length.
    const std::string password = run.output.substr(run.output.find("password: ") + 10, 24);
    const PostgresCluster::User carol{"carol", password, "corvanel_carol"};

    const std::filesystem::path hba = cluster_->folder() / "data" / "pg_hba.conf";
    // Kept to be put back at the end, since the other tests log in by the cluster's own lines.
    std::string original;
    {
        std::ifstream in(hba);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream closes at the end of its statement, so the file is complete before the
    // reload. The reload itself logs in as the administrator, so each text written here must let
    // that role in through the socket, or the next call fails.
    auto useHba = [&](const std::string& text) {
        std::ofstream(hba, std::ios::trunc) << text;
        cluster_->psql("postgres", "SELECT pg_reload_conf()");
    };
    const std::string administrator = std::string("local all ") + PostgresCluster::administrator + " scram-sha-256\n";
    struct Case {
        const char* name;
        platform::PostgresParameters parameters;
    } cases[] = {
        {"through the socket folder", cluster_->socketParameters(carol)},
        {"over TLS, verified in full", cluster_->tlsParameters(carol)},
    };
    // With the administrator's line alone, Carol must be refused both ways, which shows that the
    // printed lines are what lets her in.
    useHba(administrator);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reload reaches new connections only once the postmaster has read the file again.
        EXPECT_TRUE(waitUntilReady([&] {
            try {
                PostgresConnection::open(c.parameters);
                return false;
            } catch (const PostgresError&) {
                return true;
            }
        }));
    }
    // The printed lines are used word for word, so a mistake in what the script prints would keep
    // Carol out.
    useHba(administrator + printed.at(0) + "\n" + printed.at(1) + "\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string who;
        EXPECT_TRUE(waitUntilReady([&] {
            try {
                // A refusal only means another try, as the new lines may not be in force yet. The
                // name is read from the server to show which role was logged in.
                who = PostgresConnection::open(c.parameters)->exec("SELECT current_user").text(0, 0);
                return true;
            } catch (const PostgresError&) {
                return false;
            }
        }));
        EXPECT_EQ(who, "carol");
    }
    useHba(original);
}

} // namespace
} // namespace corvanel::test
