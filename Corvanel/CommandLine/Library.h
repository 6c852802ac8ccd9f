#pragma once

#include "Corvanel/CommandLine/CommandDispatcher.h"
#include "Corvanel/CommandLine/ParsedArguments.h"
#include "CorvanelCore/Library/LibraryReader.h"
#include "CorvanelCore/Search/SearchScope.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvanel {

// The command line's view of the library: the reader and this user's default names. Its four commands
// print their results through the environment's output and return, or throw UsageError,
// LibraryReader::Failure or any other error for the dispatcher to report. Nothing here writes a file.
class Library {
public:
    Library(LibraryReader reader, TranscriptPresentation::DefaultNames names, CommandEnvironment& environment);

    void search(const ParsedArguments& arguments) const;
    void list(const ParsedArguments& arguments) const;
    void show(const std::vector<std::string>& positionals, const std::map<std::string, std::vector<std::string>>& options,
              const std::set<std::string>& flags) const;
    void people(const std::set<std::string>& flags) const;

    std::vector<SearchScope> searchScopes(const std::map<std::string, std::vector<std::string>>& options,
                                          const std::set<std::string>& flags) const;
    TranscriptPresentation::Options presentationOptions(const Meeting& meeting) const;
    // The speakers of the meetings that the index holds as they are now, from the index's speakers and
    // the transcript's header alone; the others are left out and take the whole transcript.
    std::unordered_map<UUID, TranscriptPresentation::Voices> peopleByMeeting(const std::vector<Meeting>& meetings) const;

    const LibraryReader& reader() const { return reader_; }
    const TranscriptPresentation::DefaultNames& names() const { return names_; }

private:
    std::string yourDisplayName() const;
    std::vector<std::string> peopleNames(const TranscriptPresentation::Voices& voices) const;
    void print(const std::string& text) const;

    LibraryReader reader_;
    TranscriptPresentation::DefaultNames names_;
    CommandEnvironment& environment_;
};

// The people a presentation names: the speakers with a voice of their own (the user, a diarized or live
// speaker), the user by their display name.
std::vector<std::string> peopleNames(const TranscriptPresentation& presentation);

} // namespace corvanel
