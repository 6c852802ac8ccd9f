// The first sync of a library through the sync engine on a private PostgreSQL cluster: computer A turns
// sync on, makes the key and sends 1,000 generated meetings with transcripts of 600 to 3,000 lines; B,
// sharing A's key store, turns sync on over an empty library and fetches them all. Beside each, psql's
// \copy (COPY) of the same sealed rows (records and asset chunks) out of A's database and into a second
// user's. The goal is within 3x of COPY. Then a second scan of A's unchanged library, beside
// MeetingStore::librarySnapshot of it, which bench_library_scan measures over 10,000 meetings: compare the
// two with --meetings 10000.
//
//     bench_sync_first [--meetings N, default 1000]
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelSync/Encryption/InMemoryLibraryKeyStore.h"
#include "CorvanelSync/Engine/LibrarySync.h"
#include "CorvanelSync/Server/PostgresTransport.h"
#include "CorvanelSync/State/SyncStateStore.h"
#include "CorvanelSync/Tests/Server/PostgresCluster.h"
#include "bench/common/PostgresBench.h"
#include "bench/common/CpuTime.h"
#include "bench/common/GeneratedLibrary.h"
#include "bench/common/GeneratedTranscript.h"
#include "bench/common/Harness.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>

using namespace corvanel;
using namespace pgbench;
namespace fs = std::filesystem;

namespace {

constexpr double megabyte = 1e6;

// One computer: its library and sync folder, its transport on the user's database and its engine.
struct Computer {
    fs::path root;
    MeetingStore store;
    SyncStateStore state;
    std::shared_ptr<PostgresTransport> transport;
    std::shared_ptr<LibrarySync> engine;

    Computer(const fs::path& folder, LibraryKeyStore& keys, const PostgresTransport::Connect& connect,
             const std::string& hardware)
        : root(folder), store(folder), state(folder),
          transport(std::make_shared<PostgresTransport>(connect, "bench", false)) {
        engine = std::make_shared<LibrarySync>(store, state, keys, *transport, nullptr, LibrarySync::Role::mac,
                                               hardware, std::nullopt, hardware, "Linux", "1.0",
                                               [] { return Date::now(); });
        transport->start(engine, std::nullopt);
        engine->start();
    }
    ~Computer() { transport->stop(); }
};

std::size_t transcribedMeetings(MeetingStore& store, std::size_t& lines) {
    std::size_t count = 0;
    lines = 0;
    for (const Meeting& meeting : store.librarySnapshot().meetings)
        if (auto transcript = store.transcript(meeting.id)) {
            ++count;
            lines += transcript->utterances.size();
        }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    int meetingCount = 1000;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--meetings") == 0 && i + 1 < argc)
            meetingCount = std::atoi(argv[++i]);
    if (auto reason = test::PostgresCluster::unavailable()) {
        std::fprintf(stderr, "bench: %s\n", reason->c_str());
        return 69;
    }
    test::PostgresCluster cluster;
    cluster.start();
    auto ours = cluster.addUser("bench_ours");
    auto reference = cluster.addUser("bench_copy");
    auto parameters = cluster.socketParameters(ours);
    PostgresTransport::Connect connect = [parameters] { return platform::PostgresConnection::open(parameters); };

    char pattern[] = "/tmp/corvanel-bench-sync-first-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder(pattern);
    fs::create_directories(folder / "A");
    fs::create_directories(folder / "B");
    // B adopts A's key from the key store both computers share, as two libraries on one keyring do.
    InMemoryLibraryKeyStore keys;

    // A's library, written before sync is on: the first sync finds it all.
    std::size_t lineCount = 0;
    {
        MeetingStore store(folder / "A");
        std::mt19937_64 random(20261228);
        for (int i = 0; i < meetingCount; ++i) {
            Meeting meeting = bench::generatedMeeting(random, i);
            // Audio is another benchmark's: these meetings have transcripts only.
            meeting.playbackGeneration.reset();
            meeting.playbackRevision.reset();
            store.create(meeting);
            int lines = 600 + static_cast<int>(random() % 2401);
            lineCount += static_cast<std::size_t>(lines);
            store.save(bench::generatedTranscript(meeting.duration, lines), meeting.id);
        }
    }

    // A library written long before sync is turned on is on the disk already; without this its write-back
    // would fall into A's timed sync and slow each of its flushes.
    ::sync();
    Computer a(folder / "A", keys, connect, "hardware-A");
    double cpuBefore = bench::processSeconds();
    auto started = std::chrono::steady_clock::now();
    if (!a.engine->turnOn()) {
        std::fprintf(stderr, "bench: A made no key\n");
        return 1;
    }
    a.engine->scan();
    a.transport->sendChanges();
    double sendSeconds = bench::secondsSince(started);
    double sendCpu = bench::processSeconds() - cpuBefore;
    // Transcripts travel as encrypted asset files, in the chunk table beside their records.
    std::int64_t sealedBytes =
        std::stoll(cluster.psql(ours.database, "SELECT coalesce(sum(octet_length(body)), 0) FROM record")) +
        std::stoll(cluster.psql(ours.database, "SELECT coalesce(sum(octet_length(data)), 0) FROM asset_chunk"));
    std::int64_t rows = std::stoll(cluster.psql(ours.database, "SELECT count(*) FROM record"));
    std::int64_t chunks = std::stoll(cluster.psql(ours.database, "SELECT count(*) FROM asset_chunk"));

    // B stands for another computer: what A wrote and the disk has not yet taken is not B's to wait for.
    ::sync();
    Computer b(folder / "B", keys, connect, "hardware-B");
    cpuBefore = bench::processSeconds();
    started = std::chrono::steady_clock::now();
    b.engine->turnOn();
    b.transport->fetchChanges();
    double fetchSeconds = bench::secondsSince(started);
    double fetchCpu = bench::processSeconds() - cpuBefore;
    std::size_t fetchedLines = 0;
    std::size_t fetched = transcribedMeetings(b.store, fetchedLines);
    if (b.engine->status() != LibrarySync::Status::on || fetched != static_cast<std::size_t>(meetingCount) ||
        fetchedLines != lineCount) {
        std::fprintf(stderr, "bench: B holds %zu of %d meetings and %zu of %zu lines\n", fetched, meetingCount,
                     fetchedLines, lineCount);
        return 1;
    }

    // The same sealed rows out of A's database and into the second user's, by COPY.
    fs::path rowsCopy = cluster.folder() / "rows.copy";
    fs::path chunksCopy = cluster.folder() / "chunks.copy";
    fs::path zonesCopy = cluster.folder() / "zones.copy";
    must(psql(cluster, ours.database, "\\copy (SELECT name FROM zone) TO '" + zonesCopy.string() + "'"), "zones out");
    must(psql(cluster, reference.database, "\\copy zone (name) FROM '" + zonesCopy.string() + "'"), "zones in");
    started = std::chrono::steady_clock::now();
    must(psql(cluster, ours.database,
              "\\copy (SELECT zone, name, kind, body, tag, change, asset_size FROM record ORDER BY zone, change) TO '" +
                  rowsCopy.string() + "' WITH (FORMAT binary)"),
         "\\copy of the rows out");
    must(psql(cluster, ours.database,
              "\\copy (SELECT zone, name, index, data FROM asset_chunk ORDER BY zone, name, index) TO '" +
                  chunksCopy.string() + "' WITH (FORMAT binary)"),
         "\\copy of the chunks out");
    double copyOutSeconds = bench::secondsSince(started);
    started = std::chrono::steady_clock::now();
    must(psql(cluster, reference.database,
              "\\copy record (zone, name, kind, body, tag, change, asset_size) FROM '" + rowsCopy.string() +
                  "' WITH (FORMAT binary)"),
         "\\copy of the rows in");
    must(psql(cluster, reference.database,
              "\\copy asset_chunk (zone, name, index, data) FROM '" + chunksCopy.string() + "' WITH (FORMAT binary)"),
         "\\copy of the chunks in");
    double copyInSeconds = bench::secondsSince(started);
    fs::remove(rowsCopy);
    fs::remove(chunksCopy);
    fs::remove(zonesCopy);

    // A's library once more, unchanged: nothing to queue.
    started = std::chrono::steady_clock::now();
    a.engine->scan();
    double rescanSeconds = bench::secondsSince(started);
    started = std::chrono::steady_clock::now();
    std::size_t listed = a.store.librarySnapshot().meetings.size();
    double snapshotSeconds = bench::secondsSince(started);

    double total = static_cast<double>(sealedBytes) / megabyte;
    std::printf("meetings: %d with %zu lines, %lld sealed rows and %lld chunks of %.1f MB in all\n", meetingCount,
                lineCount, static_cast<long long>(rows), static_cast<long long>(chunks), total);
    bench::printResult("first sync A", meetingCount / sendSeconds, meetingCount / copyInSeconds, "meetings/s", 1);
    bench::printResult("first sync A-bytes", total / sendSeconds, total / copyInSeconds, "MB/s", 1);
    bench::printResult("first fetch B", meetingCount / fetchSeconds, meetingCount / copyOutSeconds, "meetings/s", 1);
    bench::printResult("first fetch B-bytes", total / fetchSeconds, total / copyOutSeconds, "MB/s", 1);
    // Helpers included: beside the wall time, what the engine's work costs the processor.
    std::printf("processor time of this process: A %.1f ms a meeting, B %.1f ms a meeting\n",
                sendCpu * 1e3 / meetingCount, fetchCpu * 1e3 / meetingCount);
    std::printf("second scan of %zu unchanged meetings: %.1f ms, librarySnapshot %.1f ms\n", listed,
                rescanSeconds * 1e3, snapshotSeconds * 1e3);
    bench::printResult("second scan", rescanSeconds * 1e3, snapshotSeconds * 1e3, "ms", 1);
    fs::remove_all(folder);
    return 0;
}
