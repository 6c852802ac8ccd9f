#include "CorvanelCore/Model/Utterance.h"

#include "CorvanelCore/Foundation/JsonText.h"
#include "CorvanelCore/Model/UtteranceJson.h"
#include "Platform/Text/CanonicalText.h"

namespace corvanel {

JsonValue Utterance::json() const {
    JsonValue value = JsonValue::object();
    // A transcript holds thousands of these: the members' room is made once, not grown member by member.
    value.get_ref<JsonValue::object_t&>().reserve(7);
    value["id"] = jsonUUID(id);
    value["source"] = std::string(rawValue(source));
    if (speaker)
        value["speaker"] = speaker->json();
    value["text"] = text;
    value["start"] = start;
    value["end"] = end;
    value["isFinal"] = isFinal;
    return value;
}

Utterance Utterance::fromJson(const JsonValue& value, const std::string& where) {
    JsonObject object(value, where);
    Utterance line;
    line.id = object.uuid("id");
    std::string source = object.string("source");
    auto known = audioSourceFromRawValue(source);
    if (!known) {
        throw DecodingError(DecodingError::Code::dataCorrupted,
                            "The data couldn’t be read because it isn’t in the correct format. (" +
                                object.pathOf("source") + ": not microphone or system)");
    }
    line.source = *known;
    if (auto speaker = object.optionalString("speaker"))
        line.speaker = SpeakerID{std::move(*speaker)};
    line.text = object.string("text");
    line.start = object.number("start");
    line.end = object.number("end");
    line.isFinal = object.boolean("isFinal");
    return line;
}

bool Utterance::operator==(const Utterance& other) const {
    return id == other.id && source == other.source && speaker == other.speaker &&
           platform::CanonicalText::equal(text, other.text) &&
           start == other.start && end == other.end && isFinal == other.isFinal;
}

namespace {

// The text around a line's values in one form: each member's separator and key, in the sorted order of
// the keys. Between the lines, the separator and the break before each.
struct LineLayout {
    std::string open, id, isFinal, source, speaker, start, text, close;
    std::string arrayOpen, beforeLine, arrayClose;

    static LineLayout pretty(int depth) {
        const std::string element = "\n" + std::string(static_cast<std::size_t>(depth + 1) * 2, ' ');
        const std::string member = ",\n" + std::string(static_cast<std::size_t>(depth + 2) * 2, ' ');
        auto key = [&](const char* name) { return member + "\"" + name + "\" : "; };
        return LineLayout{"{" + key("end").substr(1), key("id"), key("isFinal"), key("source"), key("speaker"),
                          key("start"), key("text"), element + "}",
                          "[", element, "\n" + std::string(static_cast<std::size_t>(depth) * 2, ' ') + "]"};
    }
    static LineLayout compact() {
        auto key = [](const char* name) { return std::string(",\"") + name + "\":"; };
        return LineLayout{"{\"end\":", key("id"), key("isFinal"), key("source"), key("speaker"), key("start"),
                          key("text"), "}", "[", "", "]"};
    }

    void append(std::string& out, const std::vector<Utterance>& lines) const {
        if (lines.empty()) {
            out += "[]";
            return;
        }
        out += arrayOpen;
        bool first = true;
        for (const Utterance& line : lines) {
            if (!first)
                out.push_back(',');
            first = false;
            out += beforeLine;
            out += open;
            JsonText::appendNumber(out, line.end);
            out += id;
            JsonText::appendUUID(out, line.id);
            out += isFinal;
            JsonText::appendBoolean(out, line.isFinal);
            out += source;
            JsonText::appendString(out, rawValue(line.source));
            if (line.speaker) {
                out += speaker;
                JsonText::appendString(out, line.speaker->rawValue);
            }
            out += start;
            JsonText::appendNumber(out, line.start);
            out += text;
            JsonText::appendString(out, line.text);
            out += close;
        }
        out += arrayClose;
    }

    std::size_t size(const std::vector<Utterance>& lines) const {
        // Numbers take at most 24 characters, a UUID 38, a source 12 and "false" 5; texts are counted as
        // they stand, with their quotes.
        const std::size_t fixed = 1 + beforeLine.size() + open.size() + id.size() + isFinal.size() + source.size() +
                                  speaker.size() + start.size() + text.size() + close.size() + 2 * 24 + 38 + 12 +
                                  5 + 2 * 2;
        std::size_t total = arrayOpen.size() + arrayClose.size();
        for (const Utterance& line : lines)
            total += fixed + line.text.size() + (line.speaker ? line.speaker->rawValue.size() : 0);
        return total;
    }
};

} // namespace

void UtteranceJson::appendPretty(std::string& out, const std::vector<Utterance>& lines, int depth) {
    LineLayout::pretty(depth).append(out, lines);
}

void UtteranceJson::appendSortedCompact(std::string& out, const std::vector<Utterance>& lines) {
    LineLayout::compact().append(out, lines);
}

std::size_t UtteranceJson::prettySize(const std::vector<Utterance>& lines, int depth) {
    return LineLayout::pretty(depth).size(lines);
}

std::size_t UtteranceJson::compactSize(const std::vector<Utterance>& lines) {
    return LineLayout::compact().size(lines);
}

} // namespace corvanel
