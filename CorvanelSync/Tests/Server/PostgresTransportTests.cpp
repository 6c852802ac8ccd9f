#include "CorvanelSync/Server/PostgresAssets.h"
#include "CorvanelSync/Server/SyncServerError.h"
#include "CorvanelSync/Tests/Printers.h"
#include "CorvanelSync/Tests/Server/PostgresServerFixture.h"
#include "CorvanelSync/Tests/Transport/RecordingDelegate.h"
#include "CorvanelSync/Transport/OfflineRetry.h"
#include "CorvanelSync/Transport/SyncConnectionError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace corvanel::test {
namespace {

std::vector<std::uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class PostgresTransport : public testing::Test {
protected:
    void SetUp() override {
        if (auto reason = PostgresCluster::unavailable())
            GTEST_SKIP() << *reason;
        server_.emplace();
    }

    struct Client {
        std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
        std::shared_ptr<corvanel::PostgresTransport> transport;
    };

    Client client(std::optional<std::vector<std::uint8_t>> state = std::nullopt, bool automatic = false) {
        Client made;
        made.transport = server_->transport(automatic);
        made.transport->start(made.delegate, std::move(state));
        return made;
    }

    // Saves the records through `client` in one send; answers the `sent` event.
    static SyncEvent::Sent save(Client& client, const std::vector<SyncRecord>& records) {
        std::vector<RecordName> names;
        std::vector<SyncZone> zones;
        for (const SyncRecord& record : records) {
            client.delegate->setRecord(record);
            names.push_back(record.name);
            zones.push_back(record.name.zone());
        }
        client.delegate->clear();
        client.transport->queueZones(zones);
        client.transport->queueSaves(names);
        client.transport->sendChanges();
        auto sent = client.delegate->all<SyncEvent::Sent>();
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? SyncEvent::Sent{} : sent[0];
    }

    static std::vector<SyncRecord> fetched(const RecordingDelegate& delegate) {
        std::vector<SyncRecord> records;
        for (const auto& batch : delegate.all<SyncEvent::Fetched>())
            records.insert(records.end(), batch.modified.begin(), batch.modified.end());
        return records;
    }
    static bool caughtUp(const RecordingDelegate& delegate) {
        return !delegate.all<SyncEvent::CaughtUp>().empty();
    }

    // `count` records with files in `zone`, written straight into the rows as senders leave them: the zone's
    // changes 1 to `count` in a fresh zone, voiceprints in Library and transcripts in Transcripts. Each body
    // is its change's number and its file that number in 12 digits. Answers the names in change order.
    std::vector<std::string> addRecords(SyncZone zone, int count) {
        const std::string name = "'" + std::string(rawValue(zone)) + "'";
        const bool library = zone == SyncZone::library;
        server_->admin("INSERT INTO zone (name) VALUES (" + name + ")");
        // In one transaction, with the triggers that count the stored bytes held back and the bytes counted
        // once at its end, as they would have counted them: row by row they rewrote the library's row once
        // for each, over every version of it written before, which took longer than the fetches under test.
        server_->admin("SET session_replication_role = replica; "
                       "INSERT INTO record (zone, name, kind, body, tag, change, asset_size) SELECT " + name +
                       ", '" + (library ? "voiceprints." : "transcript.") + "' || upper(gen_random_uuid()::text), '" +
                       (library ? "Voiceprints" : "Transcript") +
                       "', convert_to(i::text, 'UTF8'), nextval('record_tag'), i, 12 FROM generate_series(1, " +
                       std::to_string(count) + ") AS i; "
                       "INSERT INTO asset_chunk (zone, name, index, data) SELECT zone, name, 0, "
                       "convert_to(lpad(change::text, 12, '0'), 'UTF8') FROM record WHERE zone = " + name + "; "
                       "UPDATE library SET used = used + (SELECT sum(octet_length(body)) FROM record WHERE zone = " +
                       name + ") + (SELECT sum(octet_length(data)) FROM asset_chunk WHERE zone = " + name + "); "
                       "UPDATE zone SET change = " + std::to_string(count) + " WHERE name = " + name);
        std::istringstream lines(server_->admin("SELECT name FROM record WHERE zone = " + name + " ORDER BY change"));
        std::vector<std::string> names;
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        EXPECT_EQ(names.size(), std::size_t(count));
        return names;
    }
    static std::optional<std::int64_t> tokenOf(const std::vector<std::uint8_t>& state, SyncZone zone) {
        auto decoded = corvanel::PostgresTransport::State::decode(state);
        if (!decoded || !decoded->tokens.contains(zone))
            return std::nullopt;
        return decoded->tokens.at(zone).change;
    }
    static std::size_t filesIn(const std::filesystem::path& folder) {
        std::error_code ignored;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder, ignored),
                                                      std::filesystem::directory_iterator()));
    }

    std::optional<PostgresServerFixture> server_;
    TemporaryFolder folder_;
};

TEST_F(PostgresTransport, AFreshFetchSignsInDeliversEachZoneEvenEmptyAndCatchesUp) {
    auto maker = client();
    maker.transport->queueZones({SyncZone::library, SyncZone::transcripts, SyncZone::media});
    maker.transport->sendChanges();
    auto a = client();
    a.transport->fetchChanges();
    EXPECT_EQ(a.delegate->kinds(), (std::vector<std::string>{"account", "state", "fetched", "state",
                                                             "fetched", "state", "caughtUp"}));
    auto account = a.delegate->all<SyncEvent::AccountChanged>();
    ASSERT_EQ(account.size(), 1u);
    EXPECT_EQ(account[0].change.kind, SyncAccountChange::Kind::signedIn);
    EXPECT_TRUE(account[0].change.user.starts_with(server_->account() + "#")) << account[0].change.user;
    for (const auto& batch : a.delegate->all<SyncEvent::Fetched>())
        EXPECT_EQ(batch, (SyncEvent::Fetched{}));

    // Media parts reach the computer only through the media transport.
    SyncRecord part{RecordName::playback(UUID::random(), 1, 0), bytes("part"), {}, {}};
    ASSERT_TRUE(server_->mediaTransport()->save({part}).empty());
    a.delegate->clear();
    a.transport->fetchChanges();
    EXPECT_TRUE(fetched(*a.delegate).empty());
    EXPECT_FALSE(a.transport->state().tokens.contains(SyncZone::media));
}

TEST_F(PostgresTransport, ADatabaseOfAnotherSchemaIsRefusedAtConnect) {
    server_->admin("UPDATE library SET schema_version = 2");
    auto a = client();
    try {
        a.transport->fetchChanges();
        FAIL() << "fetched from schema 2";
    } catch (const SyncServerError& error) {
        EXPECT_EQ(error.code(), SyncServerError::Code::wrongSchema);
    }
    EXPECT_TRUE(a.delegate->events().empty());
}

TEST_F(PostgresTransport, ADeletedZoneIsReportedWithTheReasonTheServerLogged) {
    struct Case {
        const char* name;
        std::function<void(PostgresServerFixture&)> remove;
        std::vector<SyncEvent::ZoneDeleted> expected;
    } cases[] = {
        {"a reset by the setup script",
         [](PostgresServerFixture& server) {
             ProgramRun run = server.cluster.setup({server.user.role, "--reset"});
             ASSERT_EQ(run.status, 0) << run.output;
         },
         {{SyncZone::library, SyncZoneDeletion::purged}, {SyncZone::transcripts, SyncZoneDeletion::purged}}},
        {"one zone deleted",
         [](PostgresServerFixture& server) { server.dropZone(SyncZone::transcripts); },
         {{SyncZone::transcripts, SyncZoneDeletion::deleted}}},
        {"a zone deleted with no reason logged",
         [](PostgresServerFixture& server) { server.admin("DELETE FROM zone WHERE name = 'Library'"); },
         {{SyncZone::library, SyncZoneDeletion::deleted}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.emplace();
        auto a = client();
        save(a, {{RecordName::meeting(UUID::random()), bytes("m"), {}, {}},
                 {RecordName::transcript(UUID::random()), bytes("t"), {}, {}}});
        a.transport->fetchChanges();
        c.remove(*server_);
        a.delegate->clear();
        a.transport->fetchChanges();
        auto deletions = a.delegate->all<SyncEvent::ZonesDeleted>();
        ASSERT_EQ(deletions.size(), 1u);
        EXPECT_EQ(deletions[0].zones, c.expected);
        EXPECT_TRUE(caughtUp(*a.delegate));
        // Once reported, a deletion is not reported again.
        a.delegate->clear();
        a.transport->fetchChanges();
        EXPECT_TRUE(a.delegate->all<SyncEvent::ZonesDeleted>().empty());
    }
}

TEST_F(PostgresTransport, AChangeOfAccountOrLibraryIsReportedAndDropsTheTokensAndQueue) {
    auto a = client();
    save(a, {{RecordName::meeting(UUID::random()), bytes("m"), {}, {}}});
    a.transport->fetchChanges();
    a.transport->queueSaves({RecordName::voice(UUID::random())});
    a.transport->fetchChanges();
    auto saved = a.delegate->all<SyncEvent::StateChanged>().back().data;
    a.transport->stop();
    std::string user = corvanel::PostgresTransport::State::decode(saved)->account.value() + "#" +
                       corvanel::PostgresTransport::State::decode(saved)->library.value();

    struct Case {
        const char* name;
        std::function<std::optional<std::string>()> change; // the account now, or none when unchanged
    } cases[] = {
        {"the same account and library", [] { return std::nullopt; }},
        {"the library made again on the same account",
         [&] {
             server_->admin("UPDATE library SET id = gen_random_uuid()");
             return std::optional<std::string>(server_->account());
         }},
        {"another user's database",
         [&] {
             server_.emplace();
             return std::optional<std::string>(server_->account());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto now = c.change();
        auto b = client(saved);
        b.transport->fetchChanges();
        auto accounts = b.delegate->all<SyncEvent::AccountChanged>();
        if (!now) {
            EXPECT_TRUE(accounts.empty());
            EXPECT_FALSE(b.transport->pendingSaves().empty());
            EXPECT_TRUE(fetched(*b.delegate).empty());
            continue;
        }
        ASSERT_EQ(accounts.size(), 1u);
        EXPECT_EQ(accounts[0].change.kind, SyncAccountChange::Kind::switched);
        EXPECT_EQ(accounts[0].change.previousUser, user);
        EXPECT_TRUE(accounts[0].change.user.starts_with(*now + "#"));
        EXPECT_NE(accounts[0].change.user, user);
        EXPECT_TRUE(b.transport->pendingSaves().empty());
        b.transport->stop();
    }
}

TEST_F(PostgresTransport, RowsFromTheServerAreOutsideInput) {
    auto meeting = RecordName::meeting(UUID::random());
    auto transcript = RecordName::transcript(UUID::random());
    struct Case {
        const char* name;
        std::string damage;            // SQL as the administrator, after one good record in each zone
        std::optional<RecordName> bad; // the row that must not arrive
        SyncZone zone;
    } cases[] = {
        {"a name that does not parse",
         "INSERT INTO record (zone, name, kind, body, tag, change) SELECT 'Library', 'meeting.../etc', "
         "'meeting', "
         "'\\x00', nextval('record_tag'), change + 1 FROM zone WHERE name = 'Library'",
         std::nullopt, SyncZone::library},
        {"a kind that disagrees with the name",
         "INSERT INTO record (zone, name, kind, body, tag, change) SELECT 'Library', '" + meeting.text() +
             "', 'voice', '\\x00', nextval('record_tag'), change + 1 FROM zone WHERE name = 'Library'",
         meeting, SyncZone::library},
        {"a name of another zone",
         "INSERT INTO record (zone, name, kind, body, tag, change) SELECT 'Library', '" + transcript.text() +
             "', 'transcript', '\\x00', nextval('record_tag'), change + 1 FROM zone WHERE name = 'Library'",
         transcript, SyncZone::library},
        {"a body over the limit",
         "INSERT INTO record (zone, name, kind, body, tag, change) SELECT 'Library', '" + meeting.text() +
             "', 'meeting', decode(repeat('00', 16777217), 'hex'), nextval('record_tag'), change + 1 "
             "FROM zone WHERE name = 'Library'",
         meeting, SyncZone::library},
        {"a file size over the limit",
         "INSERT INTO record (zone, name, kind, body, tag, change, asset_size) SELECT 'Transcripts', '" +
             transcript.text() +
             "', 'transcript', '\\x00', nextval('record_tag'), change + 1, 1099511627776 "
             "FROM zone WHERE name = 'Transcripts'",
         transcript, SyncZone::transcripts},
        {"a file whose chunks are missing",
         "INSERT INTO record (zone, name, kind, body, tag, change, asset_size) SELECT 'Transcripts', '" +
             transcript.text() +
             "', 'transcript', '\\x00', nextval('record_tag'), change + 1, 10 "
             "FROM zone WHERE name = 'Transcripts'",
         transcript, SyncZone::transcripts},
        {"a change count that went back", "UPDATE zone SET change = 0 WHERE name = 'Transcripts'",
         std::nullopt, SyncZone::transcripts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.emplace();
        auto writer = client();
        save(writer, {{RecordName::meeting(UUID::random()), bytes("first"), {}, {}},
                      {RecordName::transcript(UUID::random()), bytes("first"), {}, {}}});
        auto reader = client();
        reader.transport->fetchChanges();
        auto before = reader.transport->state().tokens;
        server_->admin(c.damage);
        // An inserted row counts in its zone's change count, as a writer's would.
        if (c.damage.starts_with("INSERT"))
            server_->admin("UPDATE zone SET change = change + 1 WHERE name = '" +
                           std::string(rawValue(c.zone)) + "'");

        reader.delegate->clear();
        EXPECT_NO_THROW(reader.transport->fetchChanges());
        for (const SyncRecord& record : fetched(*reader.delegate))
            EXPECT_NE(std::optional<RecordName>(record.name), c.bad);
        EXPECT_FALSE(caughtUp(*reader.delegate));
        EXPECT_EQ(reader.transport->state().tokens.at(c.zone), before.at(c.zone));
    }
}

TEST_F(PostgresTransport, ARecordDeletedAndSavedAgainArrivesAsSavedAlone) {
    auto a = client();
    auto name = RecordName::meeting(UUID::random());
    save(a, {{name, bytes("first"), {}, {}}});
    a.transport->queueDeletes({name});
    a.transport->sendChanges();
    save(a, {{name, bytes("again"), {}, {}}});

    auto b = client();
    b.transport->fetchChanges();
    std::vector<RecordName> deleted;
    for (const auto& batch : b.delegate->all<SyncEvent::Fetched>())
        deleted.insert(deleted.end(), batch.deleted.begin(), batch.deleted.end());
    EXPECT_TRUE(deleted.empty());
    ASSERT_EQ(fetched(*b.delegate).size(), 1u);
    EXPECT_EQ(fetched(*b.delegate)[0].body, bytes("again"));
}

// A record's row and its file's chunks go to the server before it answers whether the row may be written:
// a refusal anywhere takes back that record alone, and the server's copy of it stays as it was.
TEST_F(PostgresTransport, ARefusedRecordWithAFileLeavesNothingOfItAndTheServersCopyAsItWas) {
    auto file = [&](const std::string& label, std::size_t size) {
        std::string content;
        while (content.size() < size)
            content += label + std::to_string(content.size());
        content.resize(size);
        auto path = folder_.path() / UUID::random().uuidString();
        std::ofstream(path, std::ios::binary) << content;
        return std::pair{path, content};
    };
    auto contentOf = [](const std::optional<std::filesystem::path>& path) {
        if (!path)
            return std::string("no file");
        std::ifstream in(*path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto number = [&](const std::string& sql) { return std::stoll(server_->admin(sql)); };

    auto a = client();
    auto stale = RecordName::transcript(UUID::random());
    auto taken = RecordName::transcript(UUID::random());
    // Files of several chunks, and a record saved twice: the tag of its first save is stale now.
    auto [firstFile, firstContent] = file("first", (5 << 20) / 2);
    auto [takenFile, takenContent] = file("taken", 1000);
    SyncEvent::Sent first =
        save(a, {{stale, bytes("first"), firstFile, {}}, {taken, bytes("taken"), takenFile, {}}});
    ASSERT_EQ(first.saved.size(), 2u);
    const std::optional<std::vector<std::uint8_t>> staleTag =
        first.saved[0].name == stale ? first.saved[0].systemFields : first.saved[1].systemFields;
    auto [secondFile, secondContent] = file("second", (3 << 20) / 2);
    ASSERT_EQ(save(a, {{stale, bytes("second"), secondFile, staleTag}}).saved.size(), 1u);

    ProgramRun quota = server_->cluster.setup(
        {server_->user.role, "--quota", std::to_string(number("SELECT used FROM library") + (64 << 10))});
    ASSERT_EQ(quota.status, 0) << quota.output;
    auto over = RecordName::transcript(UUID::random());
    auto unreadable = RecordName::transcript(UUID::random());
    auto after = RecordName::transcript(UUID::random());
    auto meeting = RecordName::meeting(UUID::random());
    auto [otherFile, otherContent] = file("other", 300);
    auto [bigFile, bigContent] = file("over", 200 << 10);
    auto [afterFile, afterContent] = file("after", 100);
    SyncEvent::Sent sent = save(a, {{stale, bytes("stale"), otherFile, staleTag},
                                    {taken, bytes("again"), otherFile, std::nullopt},
                                    {over, bytes("over"), bigFile, {}},
                                    {unreadable, bytes("unreadable"), folder_.path() / "missing", {}},
                                    {after, bytes("after"), afterFile, {}},
                                    {meeting, bytes("meeting"), {}, {}}});

    std::set<std::string> saved;
    for (const SyncRecord& record : sent.saved)
        saved.insert(record.name.text());
    EXPECT_EQ(saved, (std::set<std::string>{after.text(), meeting.text()}));
    std::map<std::string, SyncSendFailure> failures;
    for (const SyncEvent::Failed& failed : sent.failedSaves)
        failures.emplace(failed.name.text(), failed.failure);
    ASSERT_EQ(failures.size(), 4u);
    struct Conflict {
        RecordName name;
        const char* body;
        std::string file;
    } conflicts[] = {{stale, "second", secondContent}, {taken, "taken", takenContent}};
    for (const Conflict& c : conflicts) {
        SCOPED_TRACE(c.name.text());
        const SyncSendFailure& failure = failures.at(c.name.text());
        ASSERT_EQ(failure.code(), SyncSendFailure::Code::conflict);
        EXPECT_EQ(failure.server()->body, bytes(c.body));
        EXPECT_TRUE(contentOf(failure.server()->asset) == c.file);
    }
    EXPECT_EQ(failures.at(over.text()).code(), SyncSendFailure::Code::quotaExceeded);
    EXPECT_EQ(failures.at(unreadable.text()).code(), SyncSendFailure::Code::other);

    // What another computer sees: the server's copies as they were, the saved records whole, nothing else.
    auto b = client();
    b.transport->fetchChanges();
    std::map<std::string, std::pair<std::string, std::string>> stored;
    for (const SyncRecord& record : fetched(*b.delegate))
        stored[record.name.text()] = {std::string(record.body.begin(), record.body.end()),
                                      contentOf(record.asset)};
    std::map<std::string, std::pair<std::string, std::string>> expected{
        {stale.text(), {"second", secondContent}},
        {taken.text(), {"taken", takenContent}},
        {after.text(), {"after", afterContent}},
        {meeting.text(), {"meeting", "no file"}}};
    ASSERT_EQ(stored.size(), expected.size());
    for (const auto& [name, body] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(stored.contains(name));
        EXPECT_EQ(stored[name].first, body.first);
        EXPECT_TRUE(stored[name].second == body.second);
    }
    EXPECT_EQ(number("SELECT count(*) FROM asset_chunk WHERE name = '" + over.text() + "'"), 0);
    // The quota's count went back with every refusal.
    EXPECT_EQ(number("SELECT used - (SELECT sum(octet_length(body)) FROM record) - "
                     "(SELECT sum(octet_length(data)) FROM asset_chunk) FROM library"),
              0);
}

TEST_F(PostgresTransport, OfTwoWritersRacingOnOneRecordOneWinsAndTheOtherGetsTheWinnersRow) {
    auto name = RecordName::meeting(UUID::random());
    auto a = client();
    SyncRecord first = save(a, {{name, bytes("first"), {}, {}}}).saved.at(0);
    auto b = client();
    a.delegate->setRecord({name, bytes("from a"), {}, first.systemFields});
    b.delegate->setRecord({name, bytes("from b"), {}, first.systemFields});
    a.delegate->clear();
    a.transport->queueSaves({name});
    b.transport->queueSaves({name});
    std::thread racing([&] { a.transport->sendChanges(); });
    b.transport->sendChanges();
    racing.join();

    auto sentA = a.delegate->all<SyncEvent::Sent>().at(0);
    auto sentB = b.delegate->all<SyncEvent::Sent>().at(0);
    ASSERT_EQ(sentA.saved.size() + sentB.saved.size(), 1u);
    const SyncEvent::Sent& winner = sentA.saved.empty() ? sentB : sentA;
    const SyncEvent::Sent& loser = sentA.saved.empty() ? sentA : sentB;
    ASSERT_EQ(loser.failedSaves.size(), 1u);
    const SyncSendFailure& failure = loser.failedSaves[0].failure;
    ASSERT_EQ(failure.code(), SyncSendFailure::Code::conflict);
    EXPECT_EQ(failure.server()->body, winner.saved[0].body);
    EXPECT_EQ(failure.server()->systemFields, winner.saved[0].systemFields);
}

TEST_F(PostgresTransport, FourWritersAndAFetcherNeitherSkipNorDoubleAChange) {
    constexpr int writers = 4, sends = 3, perSend = 20;
    std::vector<Client> clients;
    for (int i = 0; i < writers; ++i)
        clients.push_back(client());
    auto reader = client();
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (Client& writer : clients)
        threads.emplace_back([&, &writer = writer] {
            for (int s = 0; s < sends; ++s) {
                std::vector<RecordName> names;
                for (int r = 0; r < perSend; ++r) {
                    // Both zones, so that writers lock more than one.
                    auto name =
                        r % 2 ? RecordName::meeting(UUID::random()) : RecordName::transcript(UUID::random());
                    writer.delegate->setRecord({name, bytes(name.text()), {}, {}});
                    names.push_back(name);
                }
                writer.transport->queueZones({SyncZone::library, SyncZone::transcripts});
                writer.transport->queueSaves(names);
                writer.transport->sendChanges();
            }
            ++done;
        });
    while (done < writers)
        reader.transport->fetchChanges();
    for (auto& thread : threads)
        thread.join();
    reader.transport->fetchChanges();

    std::map<std::string, int> seen;
    for (const SyncRecord& record : fetched(*reader.delegate))
        ++seen[record.name.text()];
    EXPECT_EQ(seen.size(), std::size_t(writers * sends * perSend));
    for (const auto& [name, count] : seen)
        EXPECT_EQ(count, 1) << name;
}

TEST_F(PostgresTransport, ANotifyWakesAnotherTransportsFetch) {
    auto listening = client(std::nullopt, true);
    listening.delegate->waitFor([](const auto& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const SyncEvent& event) { return event.as<SyncEvent::CaughtUp>(); });
    });
    auto a = client();
    auto name = RecordName::meeting(UUID::random());
    save(a, {{name, bytes("news"), {}, {}}});
    listening.delegate->waitFor([&](const auto& events) {
        for (const SyncEvent& event : events)
            if (auto batch = event.as<SyncEvent::Fetched>())
                for (const SyncRecord& record : batch->modified)
                    if (record.name == name)
                        return true;
        return false;
    });
    listening.transport->stop();
}

TEST_F(PostgresTransport, AServerKilledMidBatchKeepsTheBatchQueuedAndStoresItOnceAfter) {
    auto a = client();
    std::vector<SyncRecord> records;
    for (int i = 0; i < 5; ++i)
        records.push_back(
            {RecordName::meeting(UUID::random()), bytes("meeting " + std::to_string(i)), {}, {}});
    // The last record's file is a pipe: the send waits in it, inside its transaction, until the test has
    // killed the server.
    auto pipe = folder_.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    records.push_back({RecordName::transcript(UUID::random()), bytes("transcript"), pipe, {}});
    std::vector<RecordName> names;
    for (const SyncRecord& record : records) {
        a.delegate->setRecord(record);
        names.push_back(record.name);
    }
    a.transport->queueZones({SyncZone::library, SyncZone::transcripts});
    a.transport->queueSaves(names);
    std::exception_ptr failure;
    std::thread sending([&] {
        try {
            a.transport->sendChanges();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // The pipe opens for writing once the send has opened it for reading.
    int writer = -1;
    ASSERT_TRUE(waitUntilReady(
        [&] { return (writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
    server_->cluster.kill();
    ::close(writer);
    sending.join();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(OfflineRetry::isOffline(failure));
    EXPECT_EQ(a.transport->pendingSaves(), std::unordered_set<RecordName>(names.begin(), names.end()));

    server_->cluster.startServer();
    auto b = client();
    b.transport->fetchChanges();
    EXPECT_TRUE(fetched(*b.delegate).empty()) << "part of the killed batch was stored";

    auto file = folder_.path() / "transcript";
    std::ofstream(file) << "the transcript's file";
    records.back().asset = file;
    a.delegate->setRecord(records.back());
    a.delegate->clear();
    a.transport->sendChanges();
    EXPECT_EQ(a.delegate->all<SyncEvent::Sent>().at(0).saved.size(), records.size());
    EXPECT_TRUE(a.transport->pendingSaves().empty());
    auto c = client();
    c.transport->fetchChanges();
    std::map<std::string, int> seen;
    for (const SyncRecord& record : fetched(*c.delegate)) {
        ++seen[record.name.text()];
        if (record.asset) {
            std::ifstream in(*record.asset);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the transcript's file");
        }
    }
    EXPECT_EQ(seen.size(), records.size());
    for (const auto& [name, count] : seen)
        EXPECT_EQ(count, 1) << name;
}

// The server's connections cut while idle (pg_terminate_backend, a restart), or the server killed while a
// send is in its transaction and started again later: the listener and the sender come back by themselves,
// say that the server answers again, and a change made elsewhere, or one queued meanwhile, still goes.
TEST_F(PostgresTransport, AnAutomaticTransportComesBackByItselfAfterTheServerWasCutOff) {
    std::mutex mutex;
    std::condition_variable told;
    std::vector<bool> answered; // each outcome told: true once the server answered
    auto outcomesSince = [&](std::size_t mark, std::size_t failures) {
        std::unique_lock lock(mutex);
        // A failure told, then the server answering again; or as many failures in a row.
        return told.wait_for(lock, std::chrono::minutes(1), [&] {
            std::size_t failed = 0;
            for (std::size_t i = mark; i < answered.size(); ++i) {
                if (!answered[i])
                    ++failed;
                else if (failures == 0 && failed > 0)
                    return true;
            }
            return failures > 0 && failed >= failures;
        });
    };
    auto mark = [&] {
        std::lock_guard lock(mutex);
        return answered.size();
    };
    Client listening;
    listening.transport = server_->transport(true);
    listening.transport->setOnServerOutcome([&](std::exception_ptr failure) {
        std::lock_guard lock(mutex);
        answered.push_back(!failure);
        told.notify_all();
    });
    listening.transport->start(listening.delegate, std::nullopt);
    listening.delegate->waitFor([](const auto& events) {
        return std::any_of(events.begin(), events.end(),
                           [](const SyncEvent& event) { return event.as<SyncEvent::CaughtUp>(); });
    });
    auto arrives = [&](const RecordName& name) {
        listening.delegate->waitFor([&](const auto& events) {
            for (const SyncEvent& event : events)
                if (auto batch = event.as<SyncEvent::Fetched>())
                    for (const SyncRecord& record : batch->modified)
                        if (record.name == name)
                            return true;
            return false;
        });
    };

    const std::string role = server_->user.role;
    struct Cut {
        const char* name;
        std::function<void()> cut;
    } cuts[] = {
        {"every connection of the role terminated",
         [&] { server_->admin("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = '" + role + "'"); }},
        {"the server restarted", [&] { server_->cluster.restart(); }},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.name);
        const std::size_t before = mark();
        cut.cut();
        ASSERT_TRUE(outcomesSince(before, 0));
        auto other = client();
        const RecordName name = RecordName::meeting(UUID::random());
        save(other, {{name, bytes(cut.name), {}, {}}});
        arrives(name);
    }

    // Mid-send: the record's file is a pipe, so the send waits inside its transaction while the server is
    // killed; it is down through several attempts, and the queued record goes once it is back.
    auto pipe = folder_.path() / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const RecordName queued = RecordName::transcript(UUID::random());
    listening.delegate->setRecord({queued, bytes("transcript"), pipe, {}});
    listening.delegate->clear();
    const std::size_t before = mark();
    listening.transport->queueZones({SyncZone::transcripts});
    listening.transport->queueSaves({queued});
    int writer = -1;
    ASSERT_TRUE(waitUntilReady(
        [&] { return (writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
    server_->cluster.kill();
    ::close(writer);
    ASSERT_TRUE(outcomesSince(before, 3));
    auto file = folder_.path() / "transcript";
    std::ofstream(file) << "the transcript's file";
    listening.delegate->setRecord({queued, bytes("transcript"), file, {}});
    server_->cluster.startServer();
    listening.delegate->waitFor([&](const auto& events) {
        for (const SyncEvent& event : events)
            if (auto sent = event.as<SyncEvent::Sent>())
                for (const SyncRecord& record : sent->saved)
                    if (record.name == queued)
                        return true;
        return false;
    });
    ASSERT_TRUE(outcomesSince(before, 0));
    auto other = client();
    const RecordName after = RecordName::meeting(UUID::random());
    save(other, {{after, bytes("after the kill"), {}, {}}});
    arrives(after);
    listening.transport->stop();
}

// A batch's records are built while the earlier ones are written, inside its transaction: a server lost,
// or a reset, while they are still being built stores nothing of the batch.
TEST_F(PostgresTransport, ABatchCutOffWhileItsRecordsAreBuiltStoresNothingOfIt) {
    // The reset first: the other case ends with its batch stored.
    for (bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "server killed" : "transport reset");
        auto a = client();
        std::vector<RecordName> names;
        for (int i = 0; i < 6; ++i) {
            SyncRecord record{RecordName::meeting(UUID::random()), bytes("meeting " + std::to_string(i)), {}, {}};
            a.delegate->setRecord(record);
            names.push_back(record.name);
        }
        int requests = 0;
        a.delegate->onRecord = [&](const RecordName&) {
            if (++requests != 4)
                return;
            if (kill)
                server_->cluster.kill();
            else
                a.transport->resetState();
        };
        a.transport->queueZones({SyncZone::library});
        a.transport->queueSaves(names);
        if (kill) {
            try {
                a.transport->sendChanges();
                ADD_FAILURE() << "the send went through a killed server";
            } catch (...) {
                EXPECT_TRUE(OfflineRetry::isOffline(std::current_exception()));
            }
            EXPECT_EQ(a.transport->pendingSaves(), std::unordered_set<RecordName>(names.begin(), names.end()));
            server_->cluster.startServer();
        } else {
            a.transport->sendChanges();
        }
        EXPECT_TRUE(a.delegate->all<SyncEvent::Sent>().empty());
        auto b = client();
        b.transport->fetchChanges();
        EXPECT_TRUE(fetched(*b.delegate).empty()) << "part of the cut-off batch was stored";

        if (!kill)
            continue;
        // The next send stores each record once.
        a.delegate->onRecord = nullptr;
        a.transport->sendChanges();
        EXPECT_EQ(a.delegate->all<SyncEvent::Sent>().at(0).saved.size(), names.size());
        auto c = client();
        c.transport->fetchChanges();
        std::vector<RecordName> stored;
        for (const SyncRecord& record : fetched(*c.delegate))
            stored.push_back(record.name);
        std::sort(stored.begin(), stored.end(), [](const RecordName& x, const RecordName& y) { return x.text() < y.text(); });
        std::sort(names.begin(), names.end(), [](const RecordName& x, const RecordName& y) { return x.text() < y.text(); });
        EXPECT_EQ(stored, names);
    }
}

TEST_F(PostgresTransport, ARestartMidFetchFailsOfflineAndTheNextFetchResumesFromTheToken) {
    auto a = client();
    auto meeting = RecordName::meeting(UUID::random());
    auto transcript = RecordName::transcript(UUID::random());
    save(a, {{meeting, bytes("m"), {}, {}}, {transcript, bytes("t"), {}, {}}});

    auto b = client();
    bool restarted = false;
    b.delegate->onEvent = [&](const SyncEvent& event) {
        auto batch = event.as<SyncEvent::Fetched>();
        if (batch && !batch->modified.empty() && !restarted) {
            restarted = true;
            server_->cluster.restart();
        }
    };
    try {
        b.transport->fetchChanges();
        ADD_FAILURE() << "the fetch went on across the restart";
    } catch (const std::exception& error) {
        EXPECT_TRUE(OfflineRetry::isOffline(error)) << error.what();
    }
    EXPECT_TRUE(restarted);
    EXPECT_FALSE(caughtUp(*b.delegate));
    ASSERT_EQ(fetched(*b.delegate).size(), 1u);
    EXPECT_EQ(fetched(*b.delegate)[0].name, meeting);

    b.delegate->clear();
    b.transport->fetchChanges();
    auto again = fetched(*b.delegate);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].name, transcript);
    EXPECT_TRUE(caughtUp(*b.delegate));
}

// Each batch after the first is read while the one before is delivered: within the Library zone, and the
// Transcripts zone's up to two ahead from the Library zone's first delivery on, told to the delegate before
// they arrive. What arrives, and each token kept, are as if each batch were read only after the one before.
TEST_F(PostgresTransport, SeveralBatchesArriveInChangeOrderEachOnceWithTheTokenAfterEach) {
    constexpr int limit = static_cast<int>(corvanel::PostgresTransport::batchLimit);
    constexpr int count = 2 * limit + 10;
    struct Case {
        const char* name;
        int libraryCount;
        std::optional<int> badLibrary, badTranscript; // the row made bad
        // The change kept after each batch of each zone.
        std::vector<std::int64_t> library, transcripts;
    } cases[] = {
        {"every row good", limit + 10, {}, {}, {limit, limit + 10}, {limit, 2 * limit, count}},
        {"every row good, the Library zone's last batch large", limit + 200, {}, {}, {limit, limit + 200},
         {limit, 2 * limit, count}},
        {"a bad row in a batch read ahead within a zone", limit + 10, {}, limit + 40, {limit, limit + 10},
         {limit, limit + 40}},
        {"a bad row in the Library zone's last batch", limit + 200, limit + 150, {}, {limit, limit + 150},
         {limit, 2 * limit, count}},
        {"a bad row in a batch read ahead across zones", limit + 10, {}, 40, {limit, limit + 10}, {40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.emplace();
        const int libraryCount = c.libraryCount;
        std::vector<std::string> voiceprints = addRecords(SyncZone::library, libraryCount);
        std::vector<std::string> names = addRecords(SyncZone::transcripts, count);
        if (c.badLibrary)
            server_->admin("UPDATE record SET kind = 'Voice' WHERE name = '" + voiceprints[*c.badLibrary] + "'");
        if (c.badTranscript)
            server_->admin("UPDATE record SET kind = 'Voice' WHERE name = '" + names[*c.badTranscript] + "'");
        const auto goodLibrary = static_cast<long>(c.badLibrary.value_or(libraryCount));
        const auto good = static_cast<long>(c.badTranscript.value_or(count));

        std::vector<std::string> arrived;
        std::map<SyncZone, std::vector<std::int64_t>> tokens;
        std::optional<std::vector<std::uint8_t>> afterFirst;
        // Told ahead: each record's name and its file as named.
        std::vector<std::string> told;
        std::map<std::string, std::filesystem::path> toldFiles;
        // With a second Transcripts batch, the first is surely read early once a file of the second is there.
        const bool waitsForEarly = !c.badTranscript || *c.badTranscript > limit;
        auto follow = [&](RecordingDelegate& delegate) {
            delegate.onComingUp = [&](const std::vector<SyncRecord>& records) {
                for (const SyncRecord& record : records) {
                    EXPECT_EQ(record.name.zone(), SyncZone::transcripts);
                    told.push_back(record.name.text());
                    ASSERT_TRUE(record.asset);
                    EXPECT_TRUE(std::filesystem::exists(*record.asset)) << record.name.text();
                    toldFiles[record.name.text()] = *record.asset;
                }
                for (const SyncRecord& record : records)
                    EXPECT_EQ(std::find(arrived.begin(), arrived.end(), record.name.text()), arrived.end())
                        << record.name.text() << " was told after it arrived";
            };
            delegate.onEvent = [&, zone = std::optional<SyncZone>()](const SyncEvent& event) mutable {
                if (auto changed = event.as<SyncEvent::StateChanged>()) {
                    if (!zone)
                        return;
                    auto token = tokenOf(changed->data, *zone);
                    ASSERT_TRUE(token);
                    tokens[*zone].push_back(*token);
                    if (!afterFirst && *zone == SyncZone::transcripts)
                        afterFirst = changed->data;
                    zone.reset();
                    return;
                }
                auto batch = event.as<SyncEvent::Fetched>();
                if (!batch || batch->modified.empty())
                    return;
                zone = batch->modified[0].name.zone();
                if (arrived.empty() && waitsForEarly && !afterFirst) {
                    const std::filesystem::path folder = batch->modified[0].asset->parent_path();
                    EXPECT_TRUE(waitUntilReady([&] { return filesIn(folder) > std::size_t(libraryCount + limit); }));
                }
                // Each file is there when its record is delivered, and is that record's.
                for (const SyncRecord& record : batch->modified) {
                    EXPECT_EQ(record.name.zone(), *zone);
                    arrived.push_back(record.name.text());
                    if (auto file = toldFiles.find(record.name.text()); file != toldFiles.end()) {
                        EXPECT_EQ(record.asset, file->second);
                    }
                    ASSERT_TRUE(record.asset);
                    std::ifstream in(*record.asset);
                    std::string digits(std::istreambuf_iterator<char>(in), {});
                    std::string change(record.body.begin(), record.body.end());
                    EXPECT_EQ(digits, std::string(12 - change.size(), '0') + change) << record.name.text();
                }
            };
        };
        auto b = client();
        follow(*b.delegate);
        b.transport->fetchChanges();
        std::vector<std::string> kinds{"account", "state"};
        for (std::size_t i = 0; i < c.library.size() + c.transcripts.size(); ++i) {
            kinds.push_back("fetched");
            kinds.push_back("state");
        }
        if (!c.badLibrary && !c.badTranscript)
            kinds.push_back("caughtUp");
        EXPECT_EQ(b.delegate->kinds(), kinds);
        std::vector<std::string> expected(voiceprints.begin(), voiceprints.begin() + goodLibrary);
        expected.insert(expected.end(), names.begin(), names.begin() + good);
        EXPECT_EQ(arrived, expected);
        EXPECT_EQ(tokens, (std::map<SyncZone, std::vector<std::int64_t>>{{SyncZone::library, c.library},
                                                                          {SyncZone::transcripts, c.transcripts}}));
        EXPECT_EQ(b.transport->state().tokens.at(SyncZone::library).change, c.library.back());
        EXPECT_EQ(b.transport->state().tokens.at(SyncZone::transcripts).change, c.transcripts.back());
        // What was told ahead is Transcripts records, each once, in their order, before it arrived; the
        // first batch surely, once it was read while the Library zone's were delivered.
        std::vector<std::string> expectedTold;
        for (const std::string& name : std::vector<std::string>(names.begin(), names.begin() + good))
            if (std::find(told.begin(), told.end(), name) != told.end())
                expectedTold.push_back(name);
        EXPECT_EQ(told, expectedTold);
        if (waitsForEarly) {
            ASSERT_GE(told.size(), std::size_t(limit));
            EXPECT_EQ(std::vector<std::string>(told.begin(), told.begin() + limit),
                      std::vector<std::string>(names.begin(), names.begin() + limit));
        }
        told.clear();
        toldFiles.clear();

        // A computer that stopped after the first Transcripts batch goes on from the change after it.
        ASSERT_TRUE(afterFirst);
        b.transport->stop();
        arrived.clear();
        tokens.clear();
        auto again = client(afterFirst);
        follow(*again.delegate);
        again.transport->fetchChanges();
        EXPECT_EQ(arrived, std::vector<std::string>(names.begin() + c.transcripts[0], names.begin() + good));
        EXPECT_EQ(tokens[SyncZone::transcripts],
                  std::vector<std::int64_t>(c.transcripts.begin() + 1, c.transcripts.end()));
        EXPECT_TRUE(tokens[SyncZone::library].empty());
        // A fetch of one zone only has nothing to tell ahead.
        EXPECT_TRUE(told.empty());
    }
}

// A batch read ahead that is never delivered: the fetch was reset, or the server lost, while it was read.
TEST_F(PostgresTransport, ABatchReadAheadButNeverDeliveredLeavesNeitherRecordsNorFiles) {
    constexpr std::size_t limit = corvanel::PostgresTransport::batchLimit;
    constexpr std::size_t early = corvanel::PostgresTransport::earlyBatches;
    // More than the batches read early while one is delivered.
    constexpr std::size_t transcriptCount = (early + 2) * limit + 10;
    struct Case {
        const char* name;
        std::size_t libraryCount;
        std::size_t cutAfter; // the records delivered when the batches read ahead are cut off
    } cases[] = {
        {"the Transcripts zone's next ones, while its first is delivered", limit + 10, 2 * limit + 10},
        {"the Transcripts zone's first ones, while the Library zone's last is delivered", limit + 200, limit + 200},
        {"the Transcripts zone's first ones and the Library zone's last, while its first is", limit + 10, limit},
    };
    for (const Case& c : cases)
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restart ? ", the server restarted" : ", the transport reset"));
            server_.emplace();
            std::vector<std::string> voiceprints = addRecords(SyncZone::library, static_cast<int>(c.libraryCount));
            std::vector<std::string> names = addRecords(SyncZone::transcripts, transcriptCount);
            auto b = client();
            std::vector<std::string> arrived;
            std::optional<std::filesystem::path> files;
            b.delegate->onEvent = [&](const SyncEvent& event) {
                auto batch = event.as<SyncEvent::Fetched>();
                if (!batch || batch->modified.empty())
                    return;
                for (const SyncRecord& record : batch->modified)
                    arrived.push_back(record.name.text());
                files = batch->modified[0].asset->parent_path();
                if (arrived.size() != c.cutAfter)
                    return;
                // The next Transcripts batch's files are on their way: beyond those delivered, and beyond
                // every Library record's.
                EXPECT_TRUE(waitUntilReady(
                    [&] { return filesIn(*files) > std::max(arrived.size(), c.libraryCount); }));
                if (restart)
                    server_->cluster.restart();
                else
                    b.transport->resetState();
            };
            try {
                b.transport->fetchChanges();
                EXPECT_FALSE(restart) << "the fetch went on across the restart";
            } catch (const std::exception& error) {
                EXPECT_TRUE(restart) << error.what();
                EXPECT_TRUE(OfflineRetry::isOffline(error)) << error.what();
            }
            EXPECT_FALSE(caughtUp(*b.delegate));
            ASSERT_TRUE(files);
            // What is left is the delegate's: the files of the records delivered.
            EXPECT_EQ(filesIn(*files), arrived.size());
            // The batches read ahead or early may have been whole before the server went: then they are
            // delivered, and the fetch fails on the one after.
            if (restart) {
                EXPECT_GE(arrived.size(), c.cutAfter);
                EXPECT_LE(arrived.size(), std::max(c.cutAfter, c.libraryCount) + early * limit);
            } else
                EXPECT_EQ(arrived.size(), c.cutAfter);
            const std::size_t library = std::min(arrived.size(), c.libraryCount);
            const std::size_t transcripts = arrived.size() - library;
            std::vector<std::string> expected(voiceprints.begin(), voiceprints.begin() + static_cast<long>(library));
            expected.insert(expected.end(), names.begin(), names.begin() + static_cast<long>(transcripts));
            EXPECT_EQ(arrived, expected);
            auto tokens = b.transport->state().tokens;
            if (!restart) {
                EXPECT_TRUE(tokens.empty());
                continue;
            }
            EXPECT_EQ(tokens.at(SyncZone::library).change, std::int64_t(library));
            EXPECT_EQ(tokens.contains(SyncZone::transcripts), transcripts > 0);
            if (transcripts > 0) {
                EXPECT_EQ(tokens.at(SyncZone::transcripts).change, std::int64_t(transcripts));
            }

            // The next fetch goes on from the tokens kept, each record once.
            arrived.clear();
            b.delegate->onEvent = [&](const SyncEvent& event) {
                if (auto batch = event.as<SyncEvent::Fetched>())
                    for (const SyncRecord& record : batch->modified)
                        arrived.push_back(record.name.text());
            };
            b.delegate->clear();
            b.transport->fetchChanges();
            EXPECT_TRUE(caughtUp(*b.delegate));
            expected.assign(voiceprints.begin() + static_cast<long>(library), voiceprints.end());
            expected.insert(expected.end(), names.begin() + static_cast<long>(transcripts), names.end());
            EXPECT_EQ(arrived, expected);
        }
}

// The files of one batch are read together: each one is still checked on its own, the ones before a damaged
// one arrive whole, and nothing of the damaged one or those after it is written.
TEST_F(PostgresTransport, FilesReadTogetherAreEachCheckedAndStopAtTheFirstDamagedOne) {
    constexpr std::int64_t chunk = PostgresAssets::chunkSize;
    // Byte i of a chunk is i % 251, so that a slice out of place shows.
    auto pattern = [](std::int64_t length) {
        std::string bytes(static_cast<std::size_t>(length), '\0');
        for (std::int64_t i = 0; i < length; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>(i % 251);
        return bytes;
    };
    // The server repeats one period of the pattern: aggregating a megabyte of it a byte at a time took the
    // server most of a second for each chunk.
    auto chunkOf = [](const std::string& name, int index, std::int64_t length) {
        return "INSERT INTO asset_chunk (zone, name, index, data) SELECT 'Transcripts', '" + name + "', " +
               std::to_string(index) + ", substring(decode(repeat(period, " + std::to_string(length / 251 + 1) +
               "), 'hex') FROM 1 FOR " + std::to_string(length) +
               ") FROM (SELECT string_agg(lpad(to_hex(i), 2, '0'), '' ORDER BY i) AS period "
               "FROM generate_series(0, 250) AS i) AS one";
    };
    server_->admin("INSERT INTO zone (name) VALUES ('Transcripts')");
    // The first name needs quoting in an array.
    const std::string names[] = {"a \"quoted\", {odd} \\ name", "chunk and one", "empty", "damaged", "after"};
    for (int i = 0; i < 5; ++i)
        server_->admin("INSERT INTO record (zone, name, kind, body, tag, change, asset_size) VALUES "
                       "('Transcripts', '" +
                       names[i] + "', 'Transcript', '\\x00', nextval('record_tag'), " +
                       std::to_string(i + 1) + ", 0)");
    server_->admin(chunkOf(names[0], 0, 12));
    server_->admin(chunkOf(names[1], 0, chunk));
    server_->admin(chunkOf(names[1], 1, 1));
    server_->admin(chunkOf(names[4], 0, 12));
    const std::int64_t sizes[] = {12, chunk + 1, 0, chunk + 100, 12};

    struct Case {
        const char* name;
        std::vector<std::string> chunks; // the damaged file's rows: SQL
        std::int64_t size;               // the size its record says
        const char* what;                // how it is damaged; null: it is whole
    } cases[] = {
        {"every file whole", {chunkOf(names[3], 0, chunk), chunkOf(names[3], 1, 100)}, chunk + 100, nullptr},
        {"a missing part", {chunkOf(names[3], 0, chunk)}, chunk + 100, "a part is missing"},
        {"a gap", {chunkOf(names[3], 0, chunk), chunkOf(names[3], 2, 100)}, chunk + 100, "a part is missing"},
        {"an extra part",
         {chunkOf(names[3], 0, chunk), chunkOf(names[3], 1, 100), chunkOf(names[3], 2, 1)},
         chunk + 100,
         "it has more parts than its size holds"},
        {"a size its parts do not add up to",
         {chunkOf(names[3], 0, chunk), chunkOf(names[3], 1, 100)},
         chunk + 101,
         "its parts do not add up to its size"},
        {"a part of the wrong size",
         {chunkOf(names[3], 0, chunk - 1), chunkOf(names[3], 1, 101)},
         chunk + 100,
         "a part has the wrong size"},
    };
    auto connection = server_->connect()();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->admin("DELETE FROM asset_chunk WHERE name = 'damaged'");
        for (const std::string& sql : c.chunks)
            server_->admin(sql);
        std::filesystem::path into = folder_.path() / std::to_string(++round);
        std::filesystem::create_directory(into);
        std::vector<PostgresAssets::Wanted> files;
        for (int i = 0; i < 5; ++i)
            files.push_back({names[i], i == 3 ? c.size : sizes[i], into / std::to_string(i)});

        PostgresAssets::Outcome outcome = PostgresAssets::readFiles(*connection, "Transcripts", files);
        const std::size_t whole = c.what ? 3 : 5;
        EXPECT_EQ(outcome.read, whole);
        if (c.what) {
            ASSERT_TRUE(outcome.damaged);
            EXPECT_EQ(outcome.damaged->text(),
                      "The file of damaged on your sync server is damaged: " + std::string(c.what) + ".");
        } else {
            EXPECT_FALSE(outcome.damaged);
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i >= whole) {
                EXPECT_FALSE(std::filesystem::exists(files[i].destination)) << i;
                continue;
            }
            std::ifstream in(files[i].destination, std::ios::binary);
            std::string got(std::istreambuf_iterator<char>(in), {});
            std::string wanted = pattern(std::min(sizes[i], chunk));
            if (files[i].size > chunk)
                wanted += pattern(files[i].size - chunk);
            EXPECT_TRUE(in.is_open() && got == wanted) << i << ": " << got.size() << " bytes";
        }
    }
}

// A fetch's files stay the delegate's until the next fetch starts; then they go, and that fetch's own stay.
TEST_F(PostgresTransport, AFetchsFilesGoOnceTheNextFetchStartsAndItsOwnStay) {
    addRecords(SyncZone::transcripts, 3);
    auto b = client();
    std::vector<std::filesystem::path> files;
    b.delegate->onEvent = [&](const SyncEvent& event) {
        if (auto batch = event.as<SyncEvent::Fetched>())
            for (const SyncRecord& record : batch->modified)
                if (record.asset)
                    files.push_back(*record.asset);
    };
    auto exists = [](const std::filesystem::path& file) { return std::filesystem::exists(file); };
    b.transport->fetchChanges();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(std::all_of(files.begin(), files.end(), exists));
    const std::vector<std::filesystem::path> first = std::exchange(files, {});

    addRecords(SyncZone::library, 2);
    b.transport->fetchChanges();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(waitUntilReady([&] { return std::none_of(first.begin(), first.end(), exists); }));
    EXPECT_TRUE(std::all_of(files.begin(), files.end(), exists)) << "a file of the last fetch was taken away";
}

// A damaged file in the middle of a batch ends it before its record, as a bad row does: the rows before it,
// deletions among them, arrive, none after it, and the token stops there.
TEST_F(PostgresTransport, ADamagedFileEndsItsBatchBeforeItsRecord) {
    std::vector<std::string> names = addRecords(SyncZone::transcripts, 6);
    for (int change : {2, 5}) {
        server_->admin("DELETE FROM record WHERE change = " + std::to_string(change));
        server_->admin("INSERT INTO deletion (zone, name, change) VALUES ('Transcripts', '" + names[change - 1] +
                       "', " + std::to_string(change) + ")");
    }
    server_->admin("DELETE FROM asset_chunk WHERE name = '" + names[3] + "'");

    auto b = client();
    b.transport->fetchChanges();
    std::vector<std::string> saved, deleted;
    std::optional<std::filesystem::path> files;
    for (const auto& batch : b.delegate->all<SyncEvent::Fetched>()) {
        for (const SyncRecord& record : batch.modified) {
            saved.push_back(record.name.text());
            ASSERT_TRUE(record.asset);
            files = record.asset->parent_path();
        }
        for (const RecordName& name : batch.deleted)
            deleted.push_back(name.text());
    }
    EXPECT_EQ(saved, (std::vector<std::string>{names[0], names[2]}));
    EXPECT_EQ(deleted, std::vector<std::string>{names[1]});
    EXPECT_EQ(b.transport->state().tokens.at(SyncZone::transcripts).change, 3);
    EXPECT_FALSE(caughtUp(*b.delegate));
    ASSERT_TRUE(files);
    EXPECT_EQ(filesIn(*files), 2u) << "a file of a record not delivered was left";
}

} // namespace
} // namespace corvanel::test
