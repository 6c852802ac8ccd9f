/*
 * Turns one meeting's record and transcript into the plain rows that `LibrarySearchIndex` writes,
 * and builds the stamp that tells whether stored rows are still current. The three `stampText`
 * overloads narrow from a path, through a file status, to a size and time. `read` starts from the
 * title, adds what the decoded transcript offers, and leaves through one closing step on every
 * path, so a transcript that fails to load still yields a searchable meeting. The caller supplies
 * the stamp; `read` stores it as given.
 */
#include "CorvanelCore/Search/IndexedMeeting.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Search/SearchText.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace corvanel {
namespace {

// The shortest text that reads back as the same double, always with a fraction or an exponent
// ("0.0", "787654321.5").
std::string shortestDecimal(double value) {
    char buffer[64];
    // The shortest form of a double needs at most 24 characters, so the buffer cannot overflow and
    // the error code is not checked.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // A whole number such as 5 prints as "5" and becomes "5.0"; the "n" leaves "inf" and "nan" as
    // they are.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string tokenText(std::string_view text) {
    return SearchText::indexedText(SearchText::tokens(text));
}

std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// The lines a reader is shown: final lines in reading order that have text.
std::vector<Utterance> readableLines(const TranscriptDocument& document) {
    std::vector<Utterance> lines;
    for (Utterance& utterance : document.sortedUtterances())
        if (utterance.isFinal && !utterance.text.empty())
            lines.push_back(std::move(utterance));
    return lines;
}

} // namespace

std::string IndexedMeeting::stampText(const Meeting& meeting, const std::filesystem::path& transcriptURL) {
    return stampText(meeting, AT_FDCWD, transcriptURL.c_str());
}

std::string IndexedMeeting::stampText(const Meeting& meeting, int base, const char* relativePath) {
    struct stat status;
    // Any failure, not only a missing file, counts as no transcript: a meeting titled "Plan" then
    // gets "-1|0.0|Plan".
    if (::fstatat(base, relativePath, &status, 0) != 0)
        return stampText(meeting, std::nullopt);
    return stampText(meeting, FileStamp{static_cast<std::int64_t>(status.st_size), status.st_mtim.tv_sec,
                                        status.st_mtim.tv_nsec});
}

std::string IndexedMeeting::stampText(const Meeting& meeting, const std::optional<FileStamp>& transcript) {
    std::int64_t size = -1;
    double time = 0;
    if (transcript) {
        size = transcript->size;
        // Whole seconds are subtracted as integers before the conversion, so only the fraction is
        // rounded: a difference of 787654321 with 500000000 nanoseconds gives 787654321.5.
        time = static_cast<double>(transcript->seconds - static_cast<std::int64_t>(Date::referenceDateOffsetFrom1970)) +
               static_cast<double>(transcript->nanoseconds) / 1e9;
    }
    // The title comes last, so a "|" inside it cannot be mistaken for the end of an earlier field.
    return std::to_string(size) + "|" + shortestDecimal(time) + "|" + meeting.title;
}

IndexedMeeting IndexedMeeting::read(const Meeting& meeting, const std::filesystem::path& transcriptURL,
                                    const std::string& stamp) {
    IndexedMeeting result{meeting.id, meeting.createdAt, stamp, {}, {}, {}};
    std::vector<std::string> nameTexts{meeting.title};
    // Captures by reference, so each call sees the names, speakers and lines gathered so far. The
    // early exits below run it while only the title is in the list.
    auto finish = [&] {
        std::string joined;
        for (std::size_t i = 0; i < nameTexts.size(); ++i)
            joined += (i ? "\n" : "") + nameTexts[i];
        result.names = tokenText(joined);
        return result;
    };

    std::string bytes;
    try {
        bytes = AtomicFile::read(transcriptURL);
    } catch (const FileError& error) {
        // A meeting without a transcript yet is found by its title and names alone.
        if (error.code() != FileError::Code::noSuchFile)
            FileLog::write("search: skipped unreadable transcript for " + meeting.id.uuidString() + " \u2014 " +
                           error.what());
        return finish();
    } catch (const std::exception& error) {
        FileLog::write("search: skipped unreadable transcript for " + meeting.id.uuidString() + " \u2014 " +
                       error.what());
        return finish();
    }
    TranscriptDocument document;
    try {
        document = TranscriptDocument::decoded(bytes);
    } catch (const std::exception& error) {
        FileLog::write("search: skipped unreadable transcript for " + meeting.id.uuidString() + " \u2014 " +
                       error.what());
        return finish();
    }

    // Takes renamed voices even if they have no readable line, unlike `result.speakers`, which is
    // built from the lines.
    for (const auto& [identifier, info] : document.speakers) {
        SpeakerID id{identifier};
        if (id.isVoice() && info.name != id.defaultName())
            nameTexts.push_back(info.name);
    }

    std::set<std::string> speakerIDs;
    for (const Utterance& utterance : readableLines(document)) {
        std::optional<std::string> speaker;
        if (utterance.speaker)
            speaker = utterance.speaker->rawValue;
        else if (utterance.source == AudioSource::microphone)
            speaker = SpeakerID::you().rawValue;
        if (speaker)
            speakerIDs.insert(*speaker);
        // The order of pushing matters: a line's place here becomes the low part of its row id in
        // the index. A line without words is kept too, with empty token text.
        result.lines.push_back(Line{utterance.id, utterance.start, speaker, utterance.text, tokenText(utterance.text)});
    }

    for (const std::string& identifier : speakerIDs) {
        SpeakerID id{identifier};
        if (id == SpeakerID::you()) {
            result.speakers.push_back(Speaker{identifier, "You", "@you"});
            continue;
        }
        std::optional<SpeakerInfo> info = document.speakerInfo(id);
        // The lines keep this speaker id, but no person is listed for it.
        if (!info)
            continue;
        std::string name = trimmed(info->name);
        // A speaker named "You" shares the user's key, so several ids in one meeting can carry
        // "@you".
        if (name == "You") {
            result.speakers.push_back(Speaker{identifier, "You", "@you"});
            continue;
        }
        // An unnamed voice is not a person anyone can search for.
        if (name.empty() || !id.isVoice() || name == id.defaultName())
            continue;
        result.speakers.push_back(Speaker{identifier, name, SearchQuery::normalizedText(name)});
    }
    return finish();
}

} // namespace corvanel
