#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/FileStamp.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/Meeting.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// Everything the search index stores about one meeting, read from its record and its transcript.json.
// Short-lived: read off the store's lock, handed to LibrarySearchIndex::store, dropped.
struct IndexedMeeting {
    struct Line {
        UUID utteranceID;
        double start = 0;
        std::optional<std::string> speaker;
        std::string text;
        std::string indexed; // the folded token text of `text`; empty for a line without words

        bool operator==(const Line&) const = default;
    };

    struct Speaker {
        std::string id;
        std::string name;
        std::string key; // "@you" for the user, else the name's folded tokens joined by blanks

        bool operator==(const Speaker&) const = default;
    };

    UUID id;
    Date createdAt;
    std::string stamp;
    std::string names; // token text of the title and of the names the user gave its speakers
    std::vector<Speaker> speakers;
    std::vector<Line> lines;

    // "<size of transcript.json or -1>|<its modification time, seconds since 2001>|<title>": the rows
    // of a meeting are current while this text is what the index stored. Never fails.
    static std::string stampText(const Meeting& meeting, const std::filesystem::path& transcriptURL);
    // The same text for the transcript at `relativePath` below the folder open as the descriptor `base`
    // (or AT_FDCWD): a caller stamping every meeting of a library looks up the folders above once.
    static std::string stampText(const Meeting& meeting, int base, const char* relativePath);
    // The same text for a transcript whose stamp was already taken (absent: it could not be seen).
    static std::string stampText(const Meeting& meeting, const std::optional<FileStamp>& transcript);
    // Never fails: a missing or unreadable transcript gives a meeting with its names only (an
    // undecodable one is logged).
    static IndexedMeeting read(const Meeting& meeting, const std::filesystem::path& transcriptURL,
                               const std::string& stamp);

    bool operator==(const IndexedMeeting&) const = default;
};

} // namespace corvanel
