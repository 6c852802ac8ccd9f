// The command line as a user's script meets it: whole `corvanel` processes over a generated library of
// meeting folders indexed as the application leaves them, p50 and p95 of 20 warm runs each, beside
//   - a bare C program that runs the same MATCH statements (and the person lookup) over the same SQLite
//     build and the same index file, one process per search;
//   - the `sqlite3` shell running those same statements, read-only, one process per search (built over
//     the same SQLite, as Debian's shell cannot read the index's tables);
//   - a find + jq pass over the meeting.json files (what a script without the command would do);
//   - /bin/true for `corvanel version`, the cost of starting at all.
// The library is made once into build/bench/cli-library-<count> and reused.
//
// usage: bench_cli [meetings] (default 10000)
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Search/IndexedMeeting.h"
#include "CorvanelCore/Search/LibrarySearchIndex.h"

#include "../common/GeneratedSpeech.h"
#include "../common/SearchStatements.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

// The first two of the 22 runs of each command are timed like the rest but not kept, so loading
// files into the page cache stays out of the figures.
constexpr int warmRuns = 2;
constexpr int timedRuns = 20;

// Writes the meetings through one store, then lists them through a second and indexes each in a
// single pass. Expects an empty root, which main ensures by removing the data folder first.
void build(const fs::path& root, int count, const bench::GeneratedSpeech& speech) {
    // The seed depends only on the count, so a library of a given size repeats the same draws;
    // adding or reordering a draw changes all that follow it. The UUIDs do not come from this
    // generator.
    std::mt19937_64 random(20261216 + count);
    bench::ZipfSampler people(speech.people().size(), 1.0);
    {
        // The inner block ends this store before the index is opened below.
        MeetingStore store(root);
        for (int i = 0; i < count; ++i) {
            Meeting meeting;
            meeting.id = UUID::random();
            // The word's index runs from 50 to 2049, so titles are never given the words at 2 and
            // 15000 that main searches for.
            meeting.title = "Meeting " + std::to_string(i) + " about " + speech.word(50 + random() % 2000);
            // Each meeting is an hour older than the one before, so meeting 0 is the newest and
            // 10000 of them reach back about 416 days.
            meeting.createdAt = Date::fromTimeIntervalSince1970(1'760'000'000.0 - i * 3600.0);
            meeting.duration = 600 + static_cast<double>(random() % 3000);
            meeting.localeIdentifier = "en_US";
            meeting.state = Meeting::State::transcribed;
            if (i % 3 == 0) meeting.origin = Meeting::Origin{"zoom", "Zoom", std::nullopt};
            store.create(meeting);

            // The microphone's speaker is in every meeting with number 0; the one to three others
            // follow as spk-1 to spk-3, numbered from 1.
            std::map<std::string, SpeakerInfo> speakers{{"you", SpeakerInfo{"You", 0}}};
            std::vector<std::string> ids{"you"};
            const int others = 1 + static_cast<int>(random() % 3);
            for (int k = 1; k <= others; ++k) {
                const std::string id = "spk-" + std::to_string(k);
                speakers[id] = SpeakerInfo{speech.people()[people(random)], k};
                ids.push_back(id);
            }
            std::vector<Utterance> lines;
            // Between 60 and 140 lines. Within this iteration the name hides the parameter; the
            // outer loop still counts meetings.
            const int count = 60 + static_cast<int>(random() % 81);
            for (int l = 0; l < count; ++l) {
                const std::string& speaker = ids[random() % ids.size()];
                lines.push_back(Utterance{UUID::random(), speaker == "you" ? AudioSource::microphone : AudioSource::system,
                                          SpeakerID{speaker}, speech.line(random), l * 4.5, l * 4.5 + 4, true});
            }
            store.save(TranscriptDocument(std::move(lines), std::move(speakers), std::nullopt), meeting.id);
            if ((i + 1) % 1000 == 0) std::printf("  %d meetings written\n", i + 1);
        }
    }
    // Indexed in one go rather than through the store's worker, which would take its time between meetings.
    auto index = LibrarySearchIndex::openForApp(root / ".search");
    MeetingStore store(root);
    int indexed = 0;
    for (const Meeting& meeting : store.allMeetings()) {
        const fs::path transcript = store.transcriptURL(meeting.id);
        index->store(IndexedMeeting::read(meeting, transcript, IndexedMeeting::stampText(meeting, transcript)));
        if (++indexed % 1000 == 0) std::printf("  %d meetings indexed\n", indexed);
    }
    index.reset();
    std::ofstream(root / ".command-line-access");
}

struct Timing {
    double p50 = 0, p95 = 0;
};

// Wall time of whole processes, in milliseconds; output thrown away.
Timing timed(const std::vector<std::string>& words, const std::vector<std::string>& environment) {
    // posix_spawn wants arrays of writable char pointers ended by a null. They point into the
    // local copies, which must not change or grow until the last run is over.
    std::vector<char*> argv;
    std::vector<std::string> words_ = words;
    for (auto& word : words_) argv.push_back(word.data());
    argv.push_back(nullptr);
    // The child gets these variables alone and inherits nothing from the bench's own environment.
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<double> samples;
    for (int run = 0; run < warmRuns + timedRuns; ++run) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The clock starts once the redirections are prepared and stops when waitpid returns, so a
        // sample covers starting the process, its work and its exit.
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        // Unlike posix_spawnp this does not search PATH, so the first word has to be a path to the
        // program.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            std::fprintf(stderr, "bench_cli: cannot start %s\n", argv[0]);
            std::exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        posix_spawn_file_actions_destroy(&actions);
        // A failed run, warm or timed, ends the whole bench, so no figure is made from a command
        // that did not do its work.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "bench_cli: %s ended with status %d\n", words.back().c_str(), status);
            std::exit(1);
        }
        if (run >= warmRuns) samples.push_back(ms);
    }
    std::sort(samples.begin(), samples.end());
    // With 20 sorted samples, p50 is index 10, the eleventh smallest. For p95 the rank is rounded
    // up: (1900 + 99) / 100 = 19, hence index 18, the second slowest run.
    return {samples[samples.size() / 2], samples[(samples.size() * 95 + 99) / 100 - 1]};
}

// Filled by report and printed by main after the last measurement, so the result lines stand
// together below the table.
std::vector<std::string> results;

void report(const std::string& name, const Timing& ours, const Timing& reference) {
    std::printf("  %-24s ours p50 %8.2f ms p95 %8.2f ms   reference p50 %8.2f ms p95 %8.2f ms\n", name.c_str(), ours.p50,
                ours.p95, reference.p50, reference.p95);
    char line[256];
    for (auto [which, a, b] : {std::tuple{"p50", ours.p50, reference.p50}, std::tuple{"p95", ours.p95, reference.p95}}) {
        // A ratio below 1 means ours was faster: 12 ms against 4 ms gives 3.00. A reference of
        // zero prints 0 instead of dividing.
        std::snprintf(line, sizeof line, "result %s-%s: ours %.2f ms reference %.2f ms ratio %.2f", name.c_str(), which, a,
                      b, b > 0 ? a / b : 0);
        results.push_back(line);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    // Paths start from the executable, not the working directory: /b/bench/cli/bench_cli gives /b
    // here, and the reference program is looked for in /b/bench/search.
    const fs::path buildFolder = self.parent_path().parent_path().parent_path();
    const fs::path data = buildFolder / ("cli-library-" + std::to_string(count));
    const fs::path root = data / "Corvanel" / "Library";
    bench::GeneratedSpeech speech;
    // The marker is written last, so an interrupted build is cleared and begun again. It records
    // nothing about how the library was made: after a change to build, the folder must be removed
    // by hand.
    if (!fs::exists(data / ".complete")) {
        fs::remove_all(data);
        std::printf("cli: writing and indexing %d meetings (once)\n", count);
        const auto started = std::chrono::steady_clock::now();
        build(root, count, speech);
        std::ofstream(data / ".complete");
        std::printf("cli: library made in %.0f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }

    const std::string corvanel = CORVANEL_EXECUTABLE;
    const std::string reference = (self.parent_path().parent_path() / "search" / "bench_search_reference").string();
    // Every timed process gets this same environment, with both data folders set to the one that
    // holds Corvanel/Library. The shell needs PATH to find find, xargs and jq.
    const std::vector<std::string> environment{"HOME=" + data.string(), "XDG_DATA_HOME=" + data.string(),
                                               "LC_ALL=C.UTF-8", "TZ=UTC", "PATH=/usr/bin:/bin"};
    const std::string rare = speech.word(15000), common = speech.word(2), person = speech.people()[17];

    const fs::path statements = data / "statements.tsv";
    {
        // The block closes the file, so all lines are on disk before the lambdas below read it
        // back.
        std::ofstream out(statements);
        bench::writeSearchStatements(out, "rare", rare, {});
        bench::writeSearchStatements(out, "common", common, {});
        bench::writeSearchStatements(out, "person", "", {SearchScope::person(person)});
    }
    // The bare program reads the statements of every query; each of ours is one query, so the reference
    // file for a query holds only that query's lines.
    auto statementsOf = [&](const std::string& name) {
        fs::path file = data / ("statements-" + name + ".tsv");
        std::ifstream in(statements);
        std::ofstream out(file);
        // The tab belongs to the prefix, so a query name that merely begins with another is not
        // taken for it. The output closes when the lambda returns, before the timed process opens
        // it.
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(name + "\t")) out << line << "\n";
        return file.string();
    };
    const std::string index = (root / ".search" / "index.sqlite").string();
    // The statements of one query as SQL for the shell, opened as the command line opens the index.
    const std::string shell = SQLITE3_SHELL;
    // With immutable=1 SQLite takes no locks and looks for no changes. That suits an index with no
    // write-ahead log beside it; a log may hold pages the main file lacks, so then the index is
    // opened the ordinary way.
    const std::string database = fs::exists(index + "-wal") ? index : "file:" + index + "?immutable=1";
    // Joins all of a query's statements into one argument, so the shell starts once per search.
    // This is done before timing begins.
    auto shellRun = [&](const std::string& name) {
        auto quoted = [](const std::string& text) {
            std::string out = "'";
            // Doubles each single quote, as an SQL literal needs: it's becomes 'it''s'.
            for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
            return out + "'";
        };
        std::string sql;
        std::ifstream in(statements);
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with(name + "\t")) continue;
            // A line is the name, a tab, one kind letter, a separator and the parameter. For
            // "rare" the letter is at index 5 and the parameter starts at 7.
            const char kind = line[name.size() + 1];
            const std::string parameter = quoted(line.substr(name.size() + 3));
            // Kinds L and T both search line_fts; a letter not listed here adds no statement.
            if (kind == 'L' || kind == 'T') sql += "SELECT rowid FROM line_fts WHERE line_fts MATCH " + parameter + ";";
            else if (kind == 'N') sql += "SELECT rowid FROM name_fts WHERE name_fts MATCH " + parameter + ";";
            else if (kind == 'S') sql += "SELECT key, speaker FROM speaker WHERE folded = " + parameter + ";";
        }
        return std::vector<std::string>{shell, "-readonly", "-batch", database, sql};
    };
    // Null-separated names keep paths with spaces whole, and xargs hands jq many files at a time,
    // so jq does not start once per meeting.
    const std::string jqPass = "find '" + root.string() +
                               "' -name meeting.json -print0 | xargs -0 jq -c '{id, title, createdAt}' > /dev/null";
    const std::string jqSearch = "find '" + root.string() +
                                 "' -name meeting.json -print0 | xargs -0 jq -c 'select(.title | test(\"" + rare +
                                 "\"))' > /dev/null";
    // Each pass is measured once and its timing reused in several reports, as are the three
    // searches below.
    const Timing findJq = timed({"/bin/sh", "-c", jqPass}, environment);
    const Timing findJqSearch = timed({"/bin/sh", "-c", jqSearch}, environment);

    std::printf("cli: %d meetings\n", count);
    const Timing searchRare = timed({corvanel, "search", rare}, environment);
    const Timing searchCommon = timed({corvanel, "search", common, "--json"}, environment);
    const Timing searchPerson = timed({corvanel, "search", "--person", person}, environment);
    report("cli-search-rare-vs-find-jq", searchRare, findJqSearch);
    report("cli-search-rare-vs-query", searchRare, timed({reference, index, statementsOf("rare"), "1"}, environment));
    report("cli-search-rare-vs-sqlite3", searchRare, timed(shellRun("rare"), environment));
    report("cli-search-common-json-vs-find-jq", searchCommon, findJqSearch);
    report("cli-search-common-json-vs-query", searchCommon,
           timed({reference, index, statementsOf("common"), "1"}, environment));
    report("cli-search-common-json-vs-sqlite3", searchCommon, timed(shellRun("common"), environment));
    report("cli-search-person-vs-find-jq", searchPerson, findJqSearch);
    report("cli-search-person-vs-query", searchPerson,
           timed({reference, index, statementsOf("person"), "1"}, environment));
    report("cli-search-person-vs-sqlite3", searchPerson, timed(shellRun("person"), environment));
    report("cli-list-json-vs-find-jq", timed({corvanel, "list", "--json"}, environment), findJq);
    // The order in which the two arguments are measured is unspecified, but they never overlap,
    // since timed waits for each process to end.
    report("cli-version-vs-true", timed({corvanel, "version"}, environment), timed({"/bin/true"}, environment));
    for (const std::string& line : results) std::printf("%s\n", line.c_str());
    return 0;
}
