// Indexes a generated library of 1,000 meetings of 600 to 3,000 lines each by the store's background
// worker, from the start of indexing until nothing is pending (comparing the listed meetings with the
// empty index, reading, decoding and tokenizing every transcript, storing the meetings in batches), and
// beside it a bare C program inserts the same pre-tokenized rows into a fresh index of the same schema over
// the same SQLite build, with prepared statements in one transaction. The bulk insert is the floor ours is
// measured against.
//
// usage: bench_indexing [meetings] (default 1000)
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Search/LibrarySearchIndex.h"

#include "../common/GeneratedSpeech.h"
#include "../common/GeneratedTranscript.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unistd.h>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

void writeRows(std::ofstream& out, std::int64_t key, const IndexedMeeting& entry) {
    for (std::size_t place = 0; place < entry.lines.size(); ++place) {
        const IndexedMeeting::Line& line = entry.lines[place];
        out << "L\t" << ((key << LibrarySearchIndex::lineBits) + static_cast<std::int64_t>(place)) << '\t'
            << line.utteranceID.uuidString() << '\t' << line.start << '\t' << line.speaker.value_or("") << '\t'
            << line.text << '\t' << line.indexed << '\n';
    }
    out << "N\t" << key << '\t' << entry.names << '\n';
    for (const IndexedMeeting::Speaker& speaker : entry.speakers)
        out << "S\t" << key << '\t' << speaker.id << '\t' << speaker.name << '\t' << speaker.key << '\n';
    out << "M\t" << key << '\t' << entry.id.uuidString() << '\t' << entry.stamp << '\n';
}

double processorSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

fs::path referenceProgram() { return fs::read_symlink("/proc/self/exe").parent_path() / "bench_indexing_reference"; }

} // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    bench::GeneratedSpeech speech;
    std::mt19937_64 random(4711);
    fs::path work = fs::temp_directory_path() / ("corvanel-bench-indexing-" + std::to_string(::getpid()));
    fs::create_directories(work / "Library");

    fs::path root = work / "Library";
    std::vector<Meeting> meetings;
    std::int64_t lineTotal = 0;
    {
        MeetingStore writer(root);
        for (int i = 0; i < count; ++i) {
            Meeting meeting;
            meeting.id = UUID::random();
            meeting.title = "Meeting " + std::to_string(i) + " about " + speech.word(50 + random() % 2000);
            meeting.createdAt = Date::fromTimeIntervalSince1970(1'760'000'000.0 - i * 3600.0);
            meeting.localeIdentifier = "en_US";
            meeting.state = Meeting::State::transcribed;
            int lines = 600 + static_cast<int>(random() % 2401);
            lineTotal += lines;
            writer.create(meeting);
            writer.save(bench::generatedTranscript(random, speech, lines), meeting.id);
            meetings.push_back(std::move(meeting));
        }
    }
    std::printf("generated %d meetings, %lld lines\n", count, static_cast<long long>(lineTotal));

    // Ours: the worker of a store that has listed the library, from keeping the index until it is current.
    double ours = 0;
    double oursProcessor = 0;
    {
        MeetingStore store(root);
        store.librarySnapshot();
        auto start = std::chrono::steady_clock::now();
        double processorStart = processorSeconds();
        store.startSearchIndexing();
        do
            store.searchIndexSettled();
        while (store.pendingSearchMeetings() != 0);
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        oursProcessor = processorSeconds() - processorStart;
    }

    // The rows the reference inserts: the same entries, under the keys the worker gave the meetings.
    {
        auto index = LibrarySearchIndex::open(root / ".search");
        std::int64_t stored = -1;
        index->connection().query("SELECT count(*) FROM line", {},
                                  [&](const SQLiteConnection::Row& row) { stored = row.integer(0); });
        if (stored != lineTotal || static_cast<int>(index->keys().size()) != count)
            std::fprintf(stderr, "bench_indexing: the index holds %lld lines of %zu meetings\n",
                         static_cast<long long>(stored), index->keys().size());
        std::ofstream rows(work / "rows.tsv", std::ios::binary);
        for (const Meeting& meeting : meetings) {
            fs::path transcript = root / (meeting.id.uuidString() + ".meeting") / "transcript.json";
            IndexedMeeting entry = IndexedMeeting::read(meeting, transcript, IndexedMeeting::stampText(meeting, transcript));
            writeRows(rows, index->keys().at(meeting.id), entry);
        }
    }

    fs::path referenceFile = work / "reference" / "index.sqlite";
    fs::create_directories(referenceFile.parent_path());
    LibrarySearchIndex::prepareSchema(referenceFile).reset();
    std::string command =
        referenceProgram().string() + " '" + referenceFile.string() + "' '" + (work / "rows.tsv").string() + "'";
    double reference = 0;
    double referenceProcessor = 0;
    long referenceLines = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %lf %ld", &reference, &referenceProcessor, &referenceLines) != 3)
            std::fprintf(stderr, "bench_indexing: no answer from the reference\n");
        ::pclose(pipe);
    }
    fs::remove_all(work);

    std::printf("ours: %.2f s (processor %.2f s), %.1f meetings/s, %.0f lines/s\n", ours, oursProcessor,
                count / ours, lineTotal / ours);
    std::printf("reference bulk insert: %.2f s (processor %.2f s), %.0f lines/s (%ld lines)\n", reference,
                referenceProcessor, referenceLines / reference, referenceLines);
    std::printf("result indexing-processor: ours %.2f s reference %.2f s ratio %.2f\n", oursProcessor,
                referenceProcessor, oursProcessor / referenceProcessor);
    std::printf("result indexing-time: ours %.2f s reference %.2f s ratio %.2f\n", ours, reference, ours / reference);
    std::printf("result indexing-lines: ours %.0f lines/s reference %.0f lines/s ratio %.2f\n", lineTotal / ours,
                referenceLines / reference, (lineTotal / ours) / (referenceLines / reference));
    return 0;
}
