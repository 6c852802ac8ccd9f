// Indexes a generated library of 1,000 meetings of 600 to 3,000 lines each as the background worker does
// it, meeting by meeting (IndexedMeeting::read of transcript.json, then LibrarySearchIndex::store, one
// transaction each), and beside it a bare C program inserts the same pre-tokenized rows into a fresh index
// of the same schema over the same SQLite build, with prepared statements in one transaction. Ours also
// reads, decodes and tokenizes every transcript and clears each meeting's old rows; the bulk insert is the
// floor it is measured against.
//
// usage: bench_indexing [meetings] (default 1000)
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Search/LibrarySearchIndex.h"
#include "CorvanelCore/Transcript/TranscriptDocument.h"

#include "../common/GeneratedSpeech.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

// A transcript as a call leaves it: sentences with a capital and a full stop, a few speakers.
TranscriptDocument generatedTranscript(std::mt19937_64& random, const bench::GeneratedSpeech& speech, int lines) {
    std::vector<Utterance> utterances;
    std::map<std::string, SpeakerInfo> speakers;
    int others = 1 + static_cast<int>(random() % 3);
    for (int k = 1; k <= others; ++k)
        speakers["spk-" + std::to_string(k)] = SpeakerInfo{speech.people()[random() % speech.people().size()], k};
    for (int i = 0; i < lines; ++i) {
        std::string text = speech.line(random);
        if (!bench::GeneratedSpeech::isChinese(text)) {
            text[0] = static_cast<char>(text[0] - 'a' + 'A');
            text += '.';
        }
        bool mine = random() % 3 == 0;
        utterances.push_back(Utterance{UUID::random(), mine ? AudioSource::microphone : AudioSource::system,
                                       mine ? std::nullopt
                                            : std::optional(SpeakerID::cluster(1 + static_cast<int>(random() % others))),
                                       text, i * 4.0, i * 4.0 + 3.5, true});
    }
    return TranscriptDocument(std::move(utterances), std::move(speakers), std::nullopt);
}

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

fs::path referenceProgram() { return fs::read_symlink("/proc/self/exe").parent_path() / "bench_indexing_reference"; }

} // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    bench::GeneratedSpeech speech;
    std::mt19937_64 random(4711);
    fs::path work = fs::temp_directory_path() / ("corvanel-bench-indexing-" + std::to_string(::getpid()));
    fs::create_directories(work / "Library");

    std::vector<Meeting> meetings;
    std::int64_t lineTotal = 0;
    for (int i = 0; i < count; ++i) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = "Meeting " + std::to_string(i) + " about " + speech.word(50 + random() % 2000);
        meeting.createdAt = Date::fromTimeIntervalSince1970(1'760'000'000.0 - i * 3600.0);
        int lines = 600 + static_cast<int>(random() % 2401);
        lineTotal += lines;
        fs::path folder = work / "Library" / (meeting.id.uuidString() + ".meeting");
        fs::create_directories(folder);
        std::ofstream(folder / "transcript.json", std::ios::binary) << generatedTranscript(random, speech, lines).encoded();
        meetings.push_back(std::move(meeting));
    }
    std::printf("generated %d meetings, %lld lines\n", count, static_cast<long long>(lineTotal));

    // Ours, timed per meeting; the rows the reference inserts are written out between the timed parts.
    double ours = 0;
    {
        auto index = LibrarySearchIndex::openForApp(work / "ours");
        std::ofstream rows(work / "rows.tsv", std::ios::binary);
        for (const Meeting& meeting : meetings) {
            fs::path transcript = work / "Library" / (meeting.id.uuidString() + ".meeting") / "transcript.json";
            auto start = std::chrono::steady_clock::now();
            std::string stamp = IndexedMeeting::stampText(meeting, transcript);
            IndexedMeeting entry = IndexedMeeting::read(meeting, transcript, stamp);
            index->store(entry);
            ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            writeRows(rows, index->keys().at(meeting.id), entry);
        }
    }

    fs::path referenceFile = work / "reference" / "index.sqlite";
    fs::create_directories(referenceFile.parent_path());
    LibrarySearchIndex::prepareSchema(referenceFile).reset();
    std::string command =
        referenceProgram().string() + " '" + referenceFile.string() + "' '" + (work / "rows.tsv").string() + "'";
    double reference = 0;
    long referenceLines = 0;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf %ld", &reference, &referenceLines) != 2)
            std::fprintf(stderr, "bench_indexing: no answer from the reference\n");
        ::pclose(pipe);
    }
    fs::remove_all(work);

    std::printf("ours: %.2f s, %.1f meetings/s, %.0f lines/s\n", ours, count / ours, lineTotal / ours);
    std::printf("reference bulk insert: %.2f s, %.0f lines/s (%ld lines)\n", reference, referenceLines / reference,
                referenceLines);
    std::printf("result indexing-time: ours %.2f s reference %.2f s ratio %.2f\n", ours, reference, ours / reference);
    std::printf("result indexing-lines: ours %.0f lines/s reference %.0f lines/s ratio %.2f\n", lineTotal / ours,
                referenceLines / reference, (lineTotal / ours) / (referenceLines / reference));
    return 0;
}
