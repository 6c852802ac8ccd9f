/*
 * Guesses the prevailing language of the newest finished meetings from their transcripts. The
 * store's lock is held throughout: the library is listed, filtered and sorted, then a bounded
 * sample of each chosen transcript is joined into one text for the recogniser. Read failures are
 * logged and never thrown on, and an empty sample gives no language.
 */
#include "CorvanelCore/Library/MeetingStore.h"

#include "Platform/Text/UnicodeText.h"

#include <algorithm>

namespace corvanel {
namespace {

// What of one transcript reaches the language recogniser.
constexpr std::size_t languageSampleCharacters = 2000;

// The boundaries include both ends of the text, so n characters give n + 1 entries. With a count
// of 2, "abc" has 0, 1, 2, 3 and is cut at bounds[2], which is 2. Cutting there never splits a
// character.
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::vector<std::size_t> bounds = platform::UnicodeText::graphemeBoundaries(text);
    return bounds.size() - 1 <= count ? text : text.substr(0, bounds[count]);
}

} // namespace

std::optional<platform::LanguageIdentifier> MeetingStore::recentLanguage(std::int64_t meetings,
                                                                         bool inRooms) {
    std::lock_guard lock(mutex_);
    std::vector<Meeting> finished;
    try {
        // Read as it stands: a missing root is no library here and is not made.
        for (Meeting& meeting : LibraryScan::scanLibrary(rootDirectory_, false).meetings) {
            if (meeting.state != Meeting::State::enhanced || meeting.deletedAt)
                continue;
            if (inRooms && meeting.capture != Meeting::captureText(Meeting::Capture::room))
                continue;
            finished.push_back(std::move(meeting));
        }
    } catch (const std::exception& error) {
        logDropped("the library could not be listed, so no recent language is known", error);
        return std::nullopt;
    }
    std::stable_sort(finished.begin(), finished.end(),
                     [](const Meeting& a, const Meeting& b) { return a.createdAt > b.createdAt; });
    // Zero and negative counts are caught before the cast, which would turn -1 into a huge number.
    // A chosen meeting that has no words still uses up its place.
    std::size_t count = meetings <= 0 ? 0 : std::min(finished.size(), static_cast<std::size_t>(meetings));

    std::string sample;
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<TranscriptDocument> document;
        try {
            document = readTranscriptIfPresent(finished[i].id);
        } catch (const std::exception& error) {
            logDropped("the transcript of " + finished[i].id.uuidString() +
                           " could not be read, so it adds nothing to the recent language",
                       error);
            continue;
        }
        if (!document)
            continue;
        std::string text;
        for (std::size_t u = 0; u < document->utterances.size(); ++u) {
            if (u > 0)
                text += ' ';
            text += document->utterances[u].text;
        }
        // Cut per meeting, so that one long transcript cannot outweigh the others.
        text = firstCharacters(text, languageSampleCharacters);
        // A meeting without words adds nothing, so that silence alone never reaches the recogniser.
        if (text.empty())
            continue;
        if (!sample.empty())
            sample += ' ';
        sample += text;
    }
    if (sample.empty())
        return std::nullopt;
    return platform::LanguageIdentifier::prevailing(sample);
}

} // namespace corvanel
