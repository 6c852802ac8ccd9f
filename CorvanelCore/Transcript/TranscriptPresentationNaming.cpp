/*
 * Decides which name and key a line's speaker gets. A key is made from the folded display name, so
 * voices whose names fold alike share one key and count as one speaker. Naming works out the
 * labels of the document's speakers once, when constructed, and label then looks them up or falls
 * back on the audio source.
 */
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include "Platform/Text/UnicodeText.h"

namespace corvanel {

namespace {

// Placeholders are plain text, matched case-sensitively wherever they occur.
std::string replacingPlaceholder(std::string text, std::string_view placeholder, std::string_view value) {
    std::size_t at = 0;
    // Continuing behind the inserted value keeps a name that itself contains the placeholder from
    // being expanded again.
    while ((at = text.find(placeholder, at)) != std::string::npos) {
        text.replace(at, placeholder.size(), value);
        at += value.size();
    }
    return text;
}

} // namespace

// The static object is created on first use and lives until the program ends, so the reference may
// be kept.
const TranscriptPresentation::DefaultNames& TranscriptPresentation::DefaultNames::english() {
    static const DefaultNames names;
    return names;
}

std::string TranscriptPresentation::DefaultNames::numbered(std::string_view number) const {
    return replacingPlaceholder(numberedSpeaker, "{number}", number);
}

std::string TranscriptPresentation::DefaultNames::yourself() const {
    return yourName ? replacingPlaceholder(namedYou, "{name}", *yourName) : you;
}

std::string TranscriptPresentation::DefaultNames::yourselfInExports() const { return yourName.value_or(you); }

std::string TranscriptPresentation::Naming::keyOf(std::string_view displayName) {
    return "name:" + platform::UnicodeText::folded(displayName);
}

TranscriptPresentation::Naming::Naming(TranscriptDocument document, DefaultNames defaults)
    : document_(std::move(document)), defaults_(std::move(defaults)) {
    // These two keys also serve lines without a speaker, so they are ready before the first call
    // of label.
    youKey_ = keyOf(defaults_.yourself());
    othersKey_ = keyOf(defaults_.others);
    for (const auto& [raw, info] : document_.speakers) {
        SpeakerID speaker{raw};
        std::string name = displayName(speaker);
        // The key is computed before the name is moved into the label.
        std::string key = keyOf(name);
        resolved_.emplace(std::move(speaker), Label{std::move(name), std::move(key)});
    }
}

std::optional<std::string> TranscriptPresentation::Naming::explicitName(const SpeakerID& id) const {
    auto entry = document_.speakers.find(id.rawValue);
    if (entry == document_.speakers.end())
        return std::nullopt;
    std::string name = trimmedText(entry->second.name);
    if (name.empty())
        return std::nullopt;
    // The machine's own defaults are fixed English: a stored "Speaker 2" is no name, and shows translated.
    std::string machineDefault = id == SpeakerID::you() ? "You" : "Speaker " + id.ordinal();
    // Only the speaker's own default is ignored: " Speaker 2 " is no name for the speaker with
    // ordinal 2, but it is one for the speaker with ordinal 3.
    if (name == machineDefault)
        return std::nullopt;
    return name;
}

std::string TranscriptPresentation::Naming::displayName(const SpeakerID& id) const {
    std::optional<std::string> name = explicitName(id);
    // A stored "You" on another voice marks it as the user, so it gets the user's display name and
    // thus the same key.
    if (name && *name != "You")
        return *name;
    if (name || id == SpeakerID::you())
        return defaults_.yourself();
    return defaults_.numbered(id.ordinal());
}

TranscriptPresentation::Naming::Label TranscriptPresentation::Naming::label(const Utterance& line) const {
    if (line.speaker) {
        auto found = resolved_.find(*line.speaker);
        if (found != resolved_.end())
            return found->second;
        // Speakers that the document does not list are worked out at each call, by the same steps
        // as in the constructor.
        std::string name = displayName(*line.speaker);
        std::string key = keyOf(name);
        return Label{std::move(name), std::move(key)};
    }
    // Without a speaker the source decides: system audio belongs to the others, anything else to
    // the user.
    if (line.source == AudioSource::system)
        return Label{defaults_.others, othersKey_};
    return Label{defaults_.yourself(), youKey_};
}

} // namespace corvanel
