/*
 * Turns record names into their dotted text and back, and derives a record's zone and cloud type
 * from its kind alone. parse splits the text at its dots, then picks the form by the first piece
 * and the number of pieces; text writes those same forms. Both use the singles table, so the words
 * of the kinds that carry only a UUID are spelled once. fromJson turns an empty result of parse
 * into an exception.
 */
#include "CorvanelSync/Records/RecordName.h"

#include <charconv>
#include <vector>

namespace corvanel {
namespace {

// Empty pieces are kept, so "a..b" gives "a", "" and "b", and an empty text gives one empty piece.
// The result therefore always has a first element, which parse reads unchecked. The views point
// into the text and last no longer than its characters.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// An optional single sign, then one or more ASCII digits, inside the signed 64-bit range.
std::optional<std::int64_t> decimal(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    // Without this loop "+-5" would pass: its "+" is dropped and from_chars would read the
    // remaining "-5".
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // from_chars takes a "-" but no "+", and the minus must stay for the lowest value to fit.
    std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // A number out of range, such as 9223372036854775808, ends here with an error rather than
    // wrapping.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

// Reads "r12" as 12, while "12" and "r" give nothing. The range is left to the caller.
std::optional<std::int64_t> revisionPiece(std::string_view piece) {
    if (piece.empty() || piece.front() != 'r')
        return std::nullopt;
    return decimal(piece.substr(1));
}

std::optional<std::int64_t> indexPiece(std::string_view piece) {
    auto value = decimal(piece);
    if (!value || *value < 0)
        return std::nullopt;
    return value;
}

bool isSource(std::string_view piece) {
    return !piece.empty() && piece.find('/') == std::string_view::npos &&
           piece.find('\0') == std::string_view::npos;
}

struct Single {
    std::string_view word;
    RecordName::Kind kind;
};

// Each of these words is followed by exactly one UUID. The other kinds have their own shapes in
// text and parse; a new kind given neither a row nor a case would get an empty text.
constexpr Single singles[] = {
    {"meeting", RecordName::Kind::meeting}, {"transcript", RecordName::Kind::transcript},
    {"voiceprints", RecordName::Kind::voiceprints}, {"activity", RecordName::Kind::activity},
    {"voice", RecordName::Kind::voice}, {"word", RecordName::Kind::word},
    {"device", RecordName::Kind::device},
};

} // namespace

RecordName RecordName::playback(const UUID& generation, std::int64_t revision, std::int64_t index) {
    RecordName name(Kind::playback, generation);
    name.revision_ = revision;
    name.index_ = index;
    return name;
}

// The source is stored unchecked. For the text to read back through parse, the source must not be
// empty or hold ".", "/" or NUL, the revision must be at least 1 and the index at least 0.
RecordName RecordName::track(const UUID& meeting, std::string source, std::int64_t revision, std::int64_t index) {
    RecordName name(Kind::track, meeting);
    name.source_ = std::move(source);
    name.revision_ = revision;
    name.index_ = index;
    return name;
}

std::string RecordName::text() const {
    switch (kind_) {
    case Kind::playback:
        return "playback." + id_.uuidString() + ".r" + std::to_string(revision_) + "." + std::to_string(index_);
    case Kind::track: {
        std::string text = "track." + id_.uuidString() + "." + source_;
        // With source "system" and index 0, revision 1 ends in ".system.0" and revision 2 in
        // ".system.r2.0".
        if (revision_ != 1)
            text += ".r" + std::to_string(revision_);
        return text + "." + std::to_string(index_);
    }
    case Kind::key:
        return "key";
    default:
        break;
    }
    for (const Single& single : singles) {
        if (single.kind == kind_)
            return std::string(single.word) + "." + id_.uuidString();
    }
    return {};
}

std::optional<RecordName> RecordName::parse(std::string_view text) {
    auto parts = pieces(text);
    std::string_view word = parts[0];
    if (word == "key")
        return parts.size() == 1 ? std::optional(key()) : std::nullopt;
    for (const Single& single : singles) {
        if (word != single.word)
            continue;
        if (parts.size() != 2)
            return std::nullopt;
        auto id = UUID::parse(parts[1]);
        if (!id)
            return std::nullopt;
        return RecordName(single.kind, *id);
    }
    if (word == "playback" && parts.size() == 4) {
        auto generation = UUID::parse(parts[1]);
        auto revision = revisionPiece(parts[2]);
        auto index = indexPiece(parts[3]);
        if (!generation || !revision || !index)
            return std::nullopt;
        return playback(*generation, *revision, *index);
    }
    // The piece count alone tells whether a revision was written: in a text of four pieces the
    // third is the source, even if it looks like "r2", and the revision is 1.
    if (word == "track" && (parts.size() == 4 || parts.size() == 5)) {
        auto meeting = UUID::parse(parts[1]);
        if (!meeting || !isSource(parts[2]))
            return std::nullopt;
        std::int64_t revision = 1;
        if (parts.size() == 5) {
            auto stated = revisionPiece(parts[3]);
            // Revision 1 is written without its piece, so an "r1" piece is no name of the written form.
            if (!stated || *stated < 2)
                return std::nullopt;
            revision = *stated;
        }
        auto index = indexPiece(parts.back());
        if (!index)
            return std::nullopt;
        return track(*meeting, std::string(parts[2]), revision, *index);
    }
    return std::nullopt;
}

// The default covers the remaining kinds, key included, so a new kind lands in the library zone
// unless it gets a case.
SyncZone RecordName::zone() const noexcept {
    switch (kind_) {
    case Kind::transcript:
        return SyncZone::transcripts;
    case Kind::playback:
    case Kind::track:
        return SyncZone::media;
    default:
        return SyncZone::library;
    }
}

std::string_view RecordName::recordType() const noexcept {
    switch (kind_) {
    case Kind::meeting:
        return "Meeting";
    case Kind::transcript:
        return "Transcript";
    case Kind::voiceprints:
        return "Voiceprints";
    case Kind::activity:
        return "SpeakerActivity";
    // Voices and words share one cloud type, so the type cannot tell them apart; the first piece
    // of the name does.
    case Kind::voice:
    case Kind::word:
        return "Voice";
    case Kind::device:
        return "Device";
    case Kind::playback:
        return "Playback";
    case Kind::track:
        return "Track";
    case Kind::key:
        return "LibraryKey";
    }
    return {};
}

RecordName RecordName::fromJson(const JsonValue& value, const std::string& where) {
    std::string text = JsonObject::stringValue(value, where);
    auto name = parse(text);
    if (!name)
        throw DecodingError(DecodingError::Code::dataCorrupted, "Not a record name: " + text);
    return *name;
}

} // namespace corvanel

std::size_t std::hash<corvanel::RecordName>::operator()(const corvanel::RecordName& name) const noexcept {
    std::size_t value = std::hash<corvanel::UUID>{}(name.id());
    // Equality compares these same fields, so equal names hash alike. Multiplying after each XOR
    // makes the order of the parts count.
    auto mix = [&](std::size_t part) { value = (value ^ part) * 1099511628211ull; };
    mix(static_cast<std::size_t>(name.kind()));
    mix(std::hash<std::string>{}(name.source()));
    mix(static_cast<std::size_t>(name.revision()));
    mix(static_cast<std::size_t>(name.index()));
    return value;
}
