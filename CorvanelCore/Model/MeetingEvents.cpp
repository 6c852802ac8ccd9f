#include "CorvanelCore/Model/MeetingEvents.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvanel {
namespace {

// Takes meeting.json from the parser's events into a Meeting, without building the document first: the
// library scan decodes every meeting of the library at each launch and each command, and the document's
// nodes were most of that work. It knows only the well-formed file: at anything else (a value of the wrong
// kind, a key given twice, a required key missing, a float where an integer belongs) it stops, and the
// caller decodes the document as a tree, which names what is wrong or reads what is merely unusual. So a
// meeting it gives is the one the tree gives.
class MeetingEvents {
public:
    using Json = JsonValue;

    bool null() {
        if (skipping() || field_ == Field::unknown)
            return true;
        // Null is an absent optional member; a required one, an element or an offset cannot be null.
        if (field_ >= Field::offset || required(field_))
            return false;
        field_ = Field::none;
        return true;
    }
    bool boolean(bool) { return skipping() || field_ == Field::unknown; }
    bool number_integer(Json::number_integer_t value) {
        if (skipping() || field_ == Field::unknown)
            return true;
        if (field_ == Field::playbackRevision) {
            meeting_.playbackRevision = value;
            return settle();
        }
        return number(static_cast<double>(value));
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        if (skipping() || field_ == Field::unknown)
            return true;
        if (field_ == Field::playbackRevision) {
            if (value > static_cast<Json::number_unsigned_t>(INT64_MAX))
                return false;
            meeting_.playbackRevision = static_cast<std::int64_t>(value);
            return settle();
        }
        return number(static_cast<double>(value));
    }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        if (skipping() || field_ == Field::unknown)
            return true;
        // An integral float is an integer to the tree decode; that rare file is left to it.
        return field_ != Field::playbackRevision && number(value);
    }
    bool string(Json::string_t& text) {
        if (skipping() || field_ == Field::unknown)
            return true;
        switch (field_) {
        case Field::id:
            if (auto id = UUID::parse(text))
                meeting_.id = *id;
            else
                return false;
            break;
        case Field::playbackGeneration:
            if (auto id = UUID::parse(text))
                meeting_.playbackGeneration = *id;
            else
                return false;
            break;
        case Field::createdAt:
            if (auto date = Date::fromISO8601(text))
                meeting_.createdAt = *date;
            else
                return false;
            break;
        case Field::deletedAt:
            if (auto date = Date::fromISO8601(text))
                meeting_.deletedAt = *date;
            else
                return false;
            break;
        case Field::state:
            if (auto state = Meeting::stateFromRawValue(text))
                meeting_.state = *state;
            else
                return false;
            break;
        case Field::title:
            meeting_.title = std::move(text);
            break;
        case Field::localeIdentifier:
            meeting_.localeIdentifier = std::move(text);
            break;
        case Field::automaticTitle:
            meeting_.automaticTitle = std::move(text);
            break;
        case Field::capture:
            meeting_.capture = std::move(text);
            break;
        case Field::originApp:
            origin().app = std::move(text);
            break;
        case Field::originName:
            origin().name = std::move(text);
            break;
        case Field::originBundleID:
            origin().bundleID = std::move(text);
            break;
        case Field::eventTitle:
            meeting_.event->title = std::move(text);
            break;
        case Field::eventOtherPerson:
            meeting_.event->otherPerson = std::move(text);
            break;
        case Field::eventSeries:
            meeting_.event->series = std::move(text);
            break;
        case Field::invitedPerson:
            meeting_.event->invited.push_back(std::move(text));
            break;
        case Field::acceptedPerson:
            // A longer list than a meeting may hold is left to the tree decode, which names the fault.
            if (meeting_.acceptedParticipants->size() >= Meeting::maxAcceptedParticipants)
                return false;
            meeting_.acceptedParticipants->push_back(std::move(text));
            break;
        default:
            return false;
        }
        return settle();
    }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) {
        if (skipping() || field_ == Field::unknown)
            return skip();
        if (frames_.empty()) {
            frames_.push_back({Kind::top, Field::none});
            return true;
        }
        switch (field_) {
        case Field::origin:
            meeting_.origin.emplace();
            frames_.push_back({Kind::origin, field_});
            break;
        case Field::laterOrigin:
            meeting_.laterOrigins->emplace_back();
            frames_.push_back({Kind::origin, field_});
            break;
        case Field::event:
            meeting_.event.emplace();
            frames_.push_back({Kind::event, field_});
            break;
        case Field::pause:
            meeting_.pauses->emplace_back();
            frames_.push_back({Kind::pause, field_});
            break;
        case Field::trackStartOffsets:
            meeting_.trackStartOffsets.emplace();
            frames_.push_back({Kind::offsets, field_});
            break;
        default:
            return false;
        }
        field_ = Field::none;
        return true;
    }
    bool start_array(std::size_t) {
        if (skipping() || field_ == Field::unknown)
            return skip();
        switch (field_) {
        case Field::laterOrigins:
            meeting_.laterOrigins.emplace();
            frames_.push_back({Kind::laterOrigins, field_});
            field_ = Field::laterOrigin;
            return true;
        case Field::pauses:
            meeting_.pauses.emplace();
            frames_.push_back({Kind::pauses, field_});
            field_ = Field::pause;
            return true;
        case Field::eventInvited:
            frames_.push_back({Kind::invited, field_});
            field_ = Field::invitedPerson;
            return true;
        case Field::acceptedParticipants:
            meeting_.acceptedParticipants.emplace();
            frames_.push_back({Kind::accepted, field_});
            field_ = Field::acceptedPerson;
            return true;
        default:
            return false;
        }
    }
    bool key(Json::string_t& name) {
        if (skipping())
            return true;
        Frame& frame = frames_.back();
        // The rare meeting with warnings is left to the tree decode.
        if (frame.kind == Kind::top && name == "warnings")
            return false;
        field_ = frame.kind == Kind::offsets ? Field::offset : fieldNamed(frame.kind, name);
        if (field_ == Field::offset) {
            offsetKey_ = std::move(name);
            return true;
        }
        if (field_ == Field::unknown)
            return true;
        // A key given twice leaves its last value in the tree; that rare file is left to it.
        const std::uint32_t bit = 1u << static_cast<unsigned>(field_);
        if (frame.seen & bit)
            return false;
        frame.seen |= bit;
        return true;
    }
    bool end_object() {
        if (skipping())
            return unskip();
        const Frame frame = frames_.back();
        frames_.pop_back();
        auto has = [&](std::initializer_list<Field> fields) {
            for (Field field : fields)
                if (!(frame.seenPresent & (1u << static_cast<unsigned>(field))))
                    return false;
            return true;
        };
        switch (frame.kind) {
        case Kind::top:
            finished_ = has({Field::id, Field::title, Field::createdAt, Field::duration, Field::localeIdentifier,
                             Field::state});
            return finished_;
        case Kind::event:
            if (!has({Field::eventTitle, Field::eventInvited}))
                return false;
            break;
        case Kind::pause:
            if (!has({Field::pauseAt, Field::pauseDuration}))
                return false;
            break;
        default:
            break;
        }
        field_ = frame.owner;
        return settle();
    }
    bool end_array() {
        if (skipping())
            return unskip();
        field_ = frames_.back().owner;
        frames_.pop_back();
        return settle();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::optional<Meeting> take() { return finished_ ? std::optional<Meeting>(std::move(meeting_)) : std::nullopt; }

private:
    // What a key names in the object it stands in; the array kinds name what their elements are.
    enum class Field : unsigned {
        // the top level
        id,
        title,
        createdAt,
        duration,
        localeIdentifier,
        state,
        trackStartOffsets,
        origin,
        laterOrigins,
        automaticTitle,
        playbackRevision,
        playbackGeneration,
        deletedAt,
        capture,
        event,
        pauses,
        acceptedParticipants,
        // an origin's
        originApp,
        originName,
        originBundleID,
        // the event's
        eventTitle,
        eventInvited,
        eventOtherPerson,
        eventSeries,
        // a pause's
        pauseAt,
        pauseDuration,
        // elements and map values, never counted as seen
        offset,
        laterOrigin,
        pause,
        invitedPerson,
        acceptedPerson,
        none,
        unknown,
    };
    enum class Kind { top, origin, event, pause, offsets, laterOrigins, pauses, invited, accepted };
    struct Frame {
        Kind kind;
        Field owner; // what the value is to the frame around it
        std::uint32_t seen = 0;        // keys met, so that one given twice is noticed
        std::uint32_t seenPresent = 0; // keys met with a value other than null
    };

    static Field fieldNamed(Kind kind, std::string_view name) {
        struct Named {
            std::string_view name;
            Field field;
        };
        static constexpr Named top[] = {
            {"id", Field::id},
            {"title", Field::title},
            {"createdAt", Field::createdAt},
            {"duration", Field::duration},
            {"localeIdentifier", Field::localeIdentifier},
            {"state", Field::state},
            {"trackStartOffsets", Field::trackStartOffsets},
            {"origin", Field::origin},
            {"laterOrigins", Field::laterOrigins},
            {"automaticTitle", Field::automaticTitle},
            {"playbackRevision", Field::playbackRevision},
            {"playbackGeneration", Field::playbackGeneration},
            {"deletedAt", Field::deletedAt},
            {"capture", Field::capture},
            {"event", Field::event},
            {"pauses", Field::pauses},
            {"acceptedParticipants", Field::acceptedParticipants},
        };
        static constexpr Named origin[] = {
            {"app", Field::originApp}, {"name", Field::originName}, {"bundleID", Field::originBundleID}};
        static constexpr Named event[] = {{"title", Field::eventTitle},
                                          {"invited", Field::eventInvited},
                                          {"otherPerson", Field::eventOtherPerson},
                                          {"series", Field::eventSeries}};
        static constexpr Named pause[] = {{"at", Field::pauseAt}, {"duration", Field::pauseDuration}};
        auto find = [&](const auto& table) {
            for (const Named& named : table)
                if (named.name == name)
                    return named.field;
            return Field::unknown;
        };
        switch (kind) {
        case Kind::top:
            return find(top);
        case Kind::origin:
            return find(origin);
        case Kind::event:
            return find(event);
        case Kind::pause:
            return find(pause);
        default:
            return Field::unknown;
        }
    }

    static bool required(Field field) {
        switch (field) {
        case Field::id:
        case Field::title:
        case Field::createdAt:
        case Field::duration:
        case Field::localeIdentifier:
        case Field::state:
        case Field::eventTitle:
        case Field::eventInvited:
        case Field::pauseAt:
        case Field::pauseDuration:
            return true;
        default:
            return false;
        }
    }

    bool number(double value) {
        switch (field_) {
        case Field::duration:
            meeting_.duration = value;
            break;
        case Field::offset:
            (*meeting_.trackStartOffsets)[offsetKey_] = value;
            break;
        case Field::pauseAt:
            meeting_.pauses->back().at = value;
            break;
        case Field::pauseDuration:
            meeting_.pauses->back().duration = value;
            break;
        default:
            return false;
        }
        return settle();
    }

    // The origin being read: the meeting's own or the last of its later ones.
    Meeting::Origin& origin() {
        return frames_.size() == 2 ? *meeting_.origin : meeting_.laterOrigins->back();
    }

    // A value has been taken for the current field: a member counts as present, and the next value of an
    // array is its next element again.
    bool settle() {
        if (frames_.empty())
            return false; // a document that is a bare value
        Frame& frame = frames_.back();
        switch (frame.kind) {
        case Kind::laterOrigins:
            field_ = Field::laterOrigin;
            break;
        case Kind::pauses:
            field_ = Field::pause;
            break;
        case Kind::invited:
            field_ = Field::invitedPerson;
            break;
        case Kind::accepted:
            field_ = Field::acceptedPerson;
            break;
        default:
            if (field_ < Field::offset)
                frame.seenPresent |= 1u << static_cast<unsigned>(field_);
            field_ = Field::none;
        }
        return true;
    }
    bool skipping() const { return skipped_ > 0; }
    // A value nobody reads is walked over, however deep.
    bool skip() {
        ++skipped_;
        return true;
    }
    bool unskip() {
        if (--skipped_ == 0)
            return settle();
        return true;
    }

    Meeting meeting_;
    std::vector<Frame> frames_;
    Field field_ = Field::none;
    std::string offsetKey_;
    int skipped_ = 0;
    bool finished_ = false;
};

} // namespace

std::optional<Meeting> streamDecodedMeeting(std::string_view bytes) {
    MeetingEvents events;
    if (!JsonValue::sax_parse(bytes.data(), bytes.data() + bytes.size(), &events))
        return std::nullopt;
    return events.take();
}

} // namespace corvanel
