// Searches generated libraries of 1,000 and 10,000 meetings (Zipf vocabulary, one line in twenty Chinese)
// through LibrarySearchIndex::search on the index opened read-only, as the command line does, and beside
// it runs the same MATCH statements (and the person lookup) from a bare C program over the same SQLite
// build and the same file. Ours does more (ranking, the best line of every meeting, the speaker filter);
// the statements are the floor it is measured against. A second reference adds to the statements the reads
// that every search must make: the speaker of each line a person scope leaves, and one line per meeting
// found, to show where each meeting matched: the floor for queries that find most of the library.
//
// usage: bench_search [meetings...] (default 1000 10000)
#include "CorvanelCore/Search/LibrarySearchIndex.h"
#include "CorvanelCore/Search/SearchText.h"

#include "../common/GeneratedSpeech.h"
#include "../common/SearchStatements.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <unistd.h>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

constexpr int rounds = 31;

struct Library {
    std::unordered_map<UUID, Meeting> meetings;
    std::int64_t lines = 0;
};

std::string indexedForm(const std::string& text) {
    // A line of plain lower-case words separated by blanks is its own token text.
    if (!bench::GeneratedSpeech::isChinese(text))
        return text;
    return SearchText::indexedText(SearchText::tokens(text));
}

Library build(const fs::path& directory, int count, const bench::GeneratedSpeech& speech) {
    std::mt19937_64 random(20240601 + count);
    bench::ZipfSampler people(speech.people().size(), 1.0);
    Library library;
    auto index = LibrarySearchIndex::openForApp(directory);
    for (int i = 0; i < count; ++i) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = "Meeting " + std::to_string(i) + " about " + speech.word(50 + random() % 2000);
        meeting.createdAt = Date::fromTimeIntervalSince1970(1'760'000'000.0 - i * 3600.0);
        IndexedMeeting entry{meeting.id, meeting.createdAt, "0|0.0|" + meeting.title, {}, {}, {}};
        std::string names = meeting.title;
        std::vector<std::string> speakers{"you"};
        entry.speakers.push_back({"you", "You", "@you"});
        int others = 1 + static_cast<int>(random() % 3);
        for (int k = 1; k <= others; ++k) {
            const std::string& name = speech.people()[people(random)];
            std::string id = "spk-" + std::to_string(k);
            entry.speakers.push_back({id, name, SearchQuery::normalizedText(name)});
            speakers.push_back(id);
            names += "\n" + name;
        }
        entry.names = SearchText::indexedText(SearchText::tokens(names));
        int lines = 60 + static_cast<int>(random() % 81);
        for (int l = 0; l < lines; ++l) {
            std::string text = speech.line(random);
            entry.lines.push_back({UUID::random(), l * 4.5, speakers[random() % speakers.size()], text,
                                   indexedForm(text)});
        }
        library.lines += lines;
        index->store(entry);
        library.meetings.emplace(meeting.id, std::move(meeting));
    }
    return library;
}

std::pair<double, double> percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    std::size_t p95 = (samples.size() * 95 + 99) / 100 - 1;
    return {samples[samples.size() / 2], samples[p95]};
}

// Built beside this program.
fs::path referenceProgram() { return fs::read_symlink("/proc/self/exe").parent_path() / "bench_search_reference"; }

} // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000};

    bench::GeneratedSpeech speech;
    fs::path work = fs::temp_directory_path() / ("corvanel-bench-search-" + std::to_string(::getpid()));
    fs::create_directories(work);
    std::vector<std::string> resultLines;

    for (int size : sizes) {
        fs::path directory = work / std::to_string(size) / ".search";
        auto started = std::chrono::steady_clock::now();
        Library library = build(directory, size, speech);
        double buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("library of %d meetings, %lld lines, indexed in %.1f s\n", size,
                    static_cast<long long>(library.lines), buildSeconds);

        const std::vector<bench::SearchBenchQuery> queries = bench::searchBenchQueries(speech);
        fs::path statements = work / std::to_string(size) / "statements.tsv";
        {
            std::ofstream out(statements);
            for (const bench::SearchBenchQuery& query : queries)
                bench::writeSearchStatements(out, query.name, query.text, query.scopes);
        }

        // Ours: the command line's read-only open of the file the application closed.
        auto index = LibrarySearchIndex::open(directory);
        std::map<std::string, std::vector<double>> samples;
        std::map<std::string, std::size_t> found;
        for (int round = 0; round < rounds; ++round)
            for (const bench::SearchBenchQuery& query : queries) {
                auto start = std::chrono::steady_clock::now();
                LibrarySearchResults results = index->search(SearchQuery::parse(query.text), query.scopes,
                                                             library.meetings, 0);
                samples[query.name].push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
                found[query.name] = results.matches.size();
            }
        index.reset();

        std::string command = referenceProgram().string() + " '" + (directory / "index.sqlite").string() +
                              "' '" + statements.string() + "' " + std::to_string(rounds) + " with-lines";
        std::map<std::string, std::pair<double, double>> reference, withMoments;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char name[64];
            double p50, p95, m50, m95;
            while (std::fscanf(pipe, "%63s %lf %lf %lf %lf", name, &p50, &p95, &m50, &m95) == 5) {
                reference[name] = {p50, p95};
                withMoments[name] = {m50, m95};
            }
            if (::pclose(pipe) != 0)
                std::fprintf(stderr, "bench_search: the reference failed\n");
        }

        for (const bench::SearchBenchQuery& query : queries) {
            auto [p50, p95] = percentiles(samples[query.name]);
            auto [r50, r95] = reference[query.name];
            auto [m50, m95] = withMoments[query.name];
            std::printf("  %-8s %6zu meetings found, ours p50 %.3f ms p95 %.3f ms, reference p50 %.3f ms p95 %.3f ms, "
                        "with lines p50 %.3f ms p95 %.3f ms\n",
                        query.name.c_str(), found[query.name], p50 / 1000, p95 / 1000, r50 / 1000, r95 / 1000,
                        m50 / 1000, m95 / 1000);
            char line[256];
            std::snprintf(line, sizeof line, "result search-%d-%s-p50: ours %.3f ms reference %.3f ms ratio %.2f",
                          size, query.name.c_str(), p50 / 1000, r50 / 1000, r50 > 0 ? p50 / r50 : 0);
            resultLines.push_back(line);
            std::snprintf(line, sizeof line, "result search-%d-%s-p95: ours %.3f ms reference %.3f ms ratio %.2f",
                          size, query.name.c_str(), p95 / 1000, r95 / 1000, r95 > 0 ? p95 / r95 : 0);
            resultLines.push_back(line);
            std::snprintf(line, sizeof line,
                          "result search-%d-%s-p95-with-lines: ours %.3f ms reference %.3f ms ratio %.2f", size,
                          query.name.c_str(), p95 / 1000, m95 / 1000, m95 > 0 ? p95 / m95 : 0);
            resultLines.push_back(line);
        }
    }
    fs::remove_all(work);
    for (const std::string& line : resultLines)
        std::printf("%s\n", line.c_str());
    return 0;
}
