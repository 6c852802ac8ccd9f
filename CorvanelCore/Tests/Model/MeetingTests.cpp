#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/MeetingEvents.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;

namespace {

std::string fixture(const std::string& name) {
    return AtomicFile::read(std::filesystem::path(CORVANEL_FIXTURES) / "Library" / name);
}

const Date march4 = *Date::fromISO8601("2025-03-04T09:05:00Z");

Meeting everyField() {
    return Meeting{
        .id = *UUID::parse("5E1F5E1F-0000-4000-8000-000000000102"),
        .title = "Design review",
        .createdAt = march4,
        .duration = 600.5,
        .localeIdentifier = "en_GB",
        .state = Meeting::State::enhanced,
        .trackStartOffsets = std::map<std::string, double>{{"system", 0}, {"microphone", 0.125}},
        .origin = Meeting::Origin{.app = "zoom", .name = "Zoom", .bundleID = "us.zoom.xos"},
        .laterOrigins =
            std::vector<Meeting::Origin>{
                {.app = "teams", .name = "Microsoft Teams", .bundleID = "com.microsoft.teams2"},
                {.app = "slack"}},
        .automaticTitle = "Zoom meeting",
        .playbackRevision = 3,
        .playbackGeneration = *UUID::parse("5E1F5E1F-0000-4000-8000-0000000001FF"),
        .deletedAt = *Date::fromISO8601("2025-03-05T18:30:15Z"),
        .capture = Meeting::captureText(Meeting::Capture::call),
        .event = Meeting::Event{.title = "Design review",
                                .invited = {"Ada Lovelace", "Grace Hopper"},
                                .otherPerson = "Grace Hopper",
                                .series = "series-42"},
        .pauses = std::vector<Meeting::Pause>{{.at = 120.25, .duration = 30}, {.at = 300, .duration = 45.5}},
    };
}

} // namespace

TEST(MeetingJsonTest, GoldenFilesRoundTripByteForByteThroughTheStore) {
    test::TemporaryFolder folder;
    MeetingStore store(folder.path() / "Library");
    for (const char* name :
         {"meeting-required-keys.json", "meeting-every-field.json", "meeting-empty-pauses.json",
          "meeting-unknown-capture.json", "meeting-title-with-slash.json"}) {
        SCOPED_TRACE(name);
        std::string golden = fixture(name);
        Meeting meeting = Meeting::decoded(golden);
        EXPECT_EQ(meeting.encoded(), golden);
        store.create(meeting);
        EXPECT_EQ(AtomicFile::read(store.directory(meeting) / "meeting.json"), golden);
        EXPECT_EQ(store.meeting(meeting.id), meeting);
    }
}

TEST(MeetingJsonTest, FieldsMapToTheirKeys) {
    EXPECT_EQ(Meeting::decoded(fixture("meeting-every-field.json")), everyField());
    EXPECT_EQ(everyField().encoded(), fixture("meeting-every-field.json"));

    Meeting required = Meeting::decoded(fixture("meeting-required-keys.json"));
    EXPECT_EQ(required, (Meeting{.id = *UUID::parse("5E1F5E1F-0000-4000-8000-000000000101"),
                                 .title = "Weekly sync",
                                 .createdAt = march4,
                                 .duration = 0,
                                 .localeIdentifier = "en_US",
                                 .state = Meeting::State::recording}));

    Meeting emptyPauses = Meeting::decoded(fixture("meeting-empty-pauses.json"));
    ASSERT_TRUE(emptyPauses.pauses);
    EXPECT_TRUE(emptyPauses.pauses->empty());
    EXPECT_EQ(emptyPauses.pausedDuration(), 0);
    EXPECT_FALSE(required.pauses);
    EXPECT_EQ(required.pausedDuration(), 0);

    Meeting slash = Meeting::decoded(fixture("meeting-title-with-slash.json"));
    EXPECT_EQ(slash.title, "Q1/Q2 Planung \"Zürich\" — 東京 🎉");
    EXPECT_EQ(Meeting::decoded(fixture("meeting-unknown-capture.json")).capture, "studio");
}

TEST(MeetingJsonTest, MalformedFilesAreUndecodable) {
    const JsonValue base = JsonObject::parse(fixture("meeting-every-field.json"));
    struct Case {
        const char* name;
        std::function<void(JsonValue&)> change;
    };
    std::vector<Case> cases;
    for (const char* key : {"createdAt", "duration", "id", "localeIdentifier", "state", "title"}) {
        cases.push_back({key, [key](JsonValue& v) { v.erase(key); }});
        cases.push_back({key, [key](JsonValue& v) { v[key] = nullptr; }});
        cases.push_back({key, [key](JsonValue& v) { v[key] = JsonValue::array(); }});
    }
    cases.push_back({"duration as text", [](JsonValue& v) { v["duration"] = "600"; }});
    cases.push_back({"title as number", [](JsonValue& v) { v["title"] = 7; }});
    cases.push_back({"unknown state", [](JsonValue& v) { v["state"] = "Transcribed"; }});
    cases.push_back({"bad id", [](JsonValue& v) { v["id"] = "5E1F5E1F-0000-4000-8000-00000000010"; }});
    cases.push_back({"bad generation", [](JsonValue& v) { v["playbackGeneration"] = "generation"; }});
    cases.push_back({"date fraction", [](JsonValue& v) { v["createdAt"] = "2025-03-04T09:05:00.750Z"; }});
    cases.push_back({"bad deletedAt", [](JsonValue& v) { v["deletedAt"] = "yesterday"; }});
    cases.push_back({"revision fraction", [](JsonValue& v) { v["playbackRevision"] = 2.5; }});
    cases.push_back({"capture as bool", [](JsonValue& v) { v["capture"] = true; }});
    cases.push_back({"event without invited", [](JsonValue& v) { v["event"].erase("invited"); }});
    cases.push_back({"event title null", [](JsonValue& v) { v["event"]["title"] = nullptr; }});
    cases.push_back({"invited number", [](JsonValue& v) { v["event"]["invited"][1] = 1; }});
    cases.push_back({"pause without at", [](JsonValue& v) { v["pauses"][0].erase("at"); }});
    cases.push_back({"pause not object", [](JsonValue& v) { v["pauses"][1] = 30; }});
    cases.push_back({"offset as text", [](JsonValue& v) { v["trackStartOffsets"]["system"] = "0"; }});
    cases.push_back({"offset null", [](JsonValue& v) { v["trackStartOffsets"]["system"] = nullptr; }});
    cases.push_back({"origins not array", [](JsonValue& v) { v["laterOrigins"] = JsonValue::object(); }});
    cases.push_back({"origin name number", [](JsonValue& v) { v["origin"]["name"] = 1; }});
    cases.push_back({"accepted name number", [](JsonValue& v) { v["acceptedParticipants"] = JsonValue::array({"Ann", 1}); }});
    cases.push_back({"accepted not array", [](JsonValue& v) { v["acceptedParticipants"] = "Ann"; }});
    cases.push_back({"not an object", [](JsonValue& v) { v = JsonValue::array({v}); }});
    for (const Case& c : cases) {
        JsonValue value = base;
        c.change(value);
        EXPECT_THROW(Meeting::decoded(JsonWriter::compact(value)), DecodingError) << c.name;
    }
    for (const char* text : {"", "{", "not json", "{\"id\" : }", "\xff\xfe"}) {
        EXPECT_THROW(Meeting::decoded(text), DecodingError) << text;
    }
}

TEST(MeetingJsonTest, NullOptionalsAreAbsentAndUnknownKeysAreDropped) {
    JsonValue value = JsonObject::parse(fixture("meeting-required-keys.json"));
    for (const char* key : {"acceptedParticipants", "automaticTitle", "capture", "deletedAt", "event", "laterOrigins",
                            "origin", "pauses", "playbackGeneration", "playbackRevision", "trackStartOffsets"}) {
        value[key] = nullptr;
    }
    value["futureField"] = {{"nested", true}};
    Meeting meeting = Meeting::decoded(JsonWriter::compact(value));
    EXPECT_EQ(meeting.encoded(), fixture("meeting-required-keys.json"));

    JsonValue nested = JsonObject::parse(fixture("meeting-every-field.json"));
    nested["event"]["location"] = "Room 4";
    nested["origin"]["icon"] = "zoom.png";
    nested["pauses"][0]["reason"] = "lunch";
    nested["laterOrigins"].push_back(JsonValue::object());
    Meeting extended = Meeting::decoded(JsonWriter::compact(nested));
    EXPECT_EQ(extended.laterOrigins->back(), Meeting::Origin{});
    extended.laterOrigins->pop_back();
    EXPECT_EQ(extended.encoded(), fixture("meeting-every-field.json"));
}

// The decoding from the parser's events must give what the tree gives, or nothing. Every member the
// record knows, at every depth, is given every kind of value; each document's answer is compared.
TEST(MeetingJsonTest, TheStreamedDecodingGivesTheTreesMeetingOrLeavesItToTheTree) {
    const JsonValue base = [] {
        JsonValue value = JsonObject::parse(fixture("meeting-every-field.json"));
        value["acceptedParticipants"] = JsonValue::array({"Grace Hopper", "Alan Turing"});
        return value;
    }();
    auto tree = [](const std::string& text) -> std::optional<Meeting> {
        try {
            return Meeting::fromJson(JsonObject::parse(text));
        } catch (const DecodingError&) {
            return std::nullopt;
        }
    };
    const std::vector<JsonValue::json_pointer> members = [&] {
        std::vector<JsonValue::json_pointer> paths;
        for (const char* path :
             {"/id", "/title", "/createdAt", "/duration", "/localeIdentifier", "/state", "/trackStartOffsets",
              "/trackStartOffsets/system", "/trackStartOffsets/other", "/origin", "/origin/app", "/origin/name",
              "/origin/bundleID", "/laterOrigins", "/laterOrigins/0", "/laterOrigins/1/name", "/automaticTitle",
              "/playbackRevision", "/playbackGeneration", "/deletedAt", "/capture", "/event", "/event/title",
              "/event/invited", "/event/invited/1", "/event/otherPerson", "/event/series", "/pauses", "/pauses/0",
              "/pauses/1/at", "/pauses/0/duration", "/acceptedParticipants", "/acceptedParticipants/1", "/future",
              "/origin/future", "/pauses/1/future"})
            paths.emplace_back(path);
        return paths;
    }();
    const std::vector<JsonValue> values = {
        nullptr, true, 7, -7, 18446744073709551615ull, 2.0, 2.5, "text", "5E1F5E1F-0000-4000-8000-000000000103",
        "2025-03-06T10:00:00+01:00", "transcribed", JsonValue::array(), JsonValue::array({"Ada", 1}),
        JsonValue::object(), JsonValue{{"at", 1}, {"duration", 2}, {"app", "zoom"}, {"title", "T"}, {"invited", {}}},
        JsonValue{{"deep", {{"deeper", {1, {{"id", 3}}}}}}}};
    int streamed = 0;
    for (const auto& member : members) {
        for (const JsonValue& value : values) {
            JsonValue changed = base;
            changed[member] = value;
            const std::string text = JsonWriter::compact(changed);
            std::optional<Meeting> fast = streamDecodedMeeting(text);
            if (fast) {
                ++streamed;
                EXPECT_EQ(fast, tree(text)) << text;
            }
        }
    }
    // Most of the documents are well formed: the streamed road is the one they take.
    EXPECT_GT(streamed, 150);

    // Well-formed files it reads itself, with each kind of number and string escapes.
    for (const std::string& text : {fixture("meeting-every-field.json"), fixture("meeting-required-keys.json"),
                                    fixture("meeting-empty-pauses.json"), fixture("meeting-title-with-slash.json"),
                                    std::string(R"({"id":"5e1f5e1f-0000-4000-8000-000000000104","title":"a\u00e9\n\"b\"",)"
                                                R"("createdAt":"2025-03-04T09:05:00Z","duration":-0.0,"localeIdentifier":"",)"
                                                R"("state":"recording","playbackRevision":-3,"pauses":[{"at":1e2,"duration":0}],)"
                                                R"("origin":null,"extra":[{"id":1},[null]]})")}) {
        std::optional<Meeting> fast = streamDecodedMeeting(text);
        ASSERT_TRUE(fast) << text;
        EXPECT_EQ(fast, tree(text)) << text;
    }
    // The rare files it leaves to the tree, which reads them: a key given twice (the last one counts
    // there), an integer written as a float.
    const std::string required = JsonWriter::compact(JsonObject::parse(fixture("meeting-required-keys.json")));
    const std::string twice = R"({"title":"first",)" + required.substr(1);
    const std::string floatRevision = required.substr(0, required.size() - 1) + R"(,"playbackRevision":4.0})";
    EXPECT_FALSE(streamDecodedMeeting(twice));
    EXPECT_EQ(Meeting::decoded(twice).title, "Weekly sync");
    EXPECT_FALSE(streamDecodedMeeting(floatRevision));
    EXPECT_EQ(Meeting::decoded(floatRevision).playbackRevision, 4);
    EXPECT_TRUE(streamDecodedMeeting(required + " \n"));
    for (const char* text : {"", "{", "[]", "7", "null", "\"text\"", "{}x", "{\"id\":}"})
        EXPECT_FALSE(streamDecodedMeeting(text)) << text;
}

TEST(MeetingJsonTest, AcceptedParticipantsRoundTripAndAreBounded) {
    Meeting meeting = Meeting::decoded(fixture("meeting-every-field.json"));
    meeting.acceptedParticipants = std::vector<std::string>{"Grace Hopper", "Alan Turing"};
    const std::string text = meeting.encoded();
    EXPECT_EQ(Meeting::decoded(text), meeting);
    EXPECT_EQ(streamDecodedMeeting(text), std::optional(meeting));
    EXPECT_EQ(Meeting::fromJson(JsonObject::parse(text)), meeting);
    // A file written before the names were kept reads as a meeting without them.
    EXPECT_EQ(Meeting::decoded(fixture("meeting-every-field.json")).acceptedParticipants, std::nullopt);

    JsonValue tooMany = JsonObject::parse(text);
    tooMany["acceptedParticipants"] = JsonValue::array();
    for (std::size_t i = 0; i <= Meeting::maxAcceptedParticipants; ++i)
        tooMany["acceptedParticipants"].push_back("Someone");
    EXPECT_FALSE(streamDecodedMeeting(JsonWriter::compact(tooMany)));
    EXPECT_THROW(Meeting::decoded(JsonWriter::compact(tooMany)), DecodingError);
    tooMany["acceptedParticipants"].erase(0);
    EXPECT_EQ(Meeting::decoded(JsonWriter::compact(tooMany)).acceptedParticipants->size(),
              Meeting::maxAcceptedParticipants);
}

TEST(MeetingJsonTest, WarningsRoundTripThroughTheTreeAndAreNeverDroppedByTheStreamedDecoding) {
    Meeting meeting = Meeting::decoded(fixture("meeting-every-field.json"));
    meeting.warnings = std::vector<Meeting::Warning>{{Meeting::Warning::notRecorded, 12.5, 9.25},
                                                     {"laterKind", 40, 1}};
    const std::string text = meeting.encoded();
    EXPECT_NE(text.find("\"warnings\""), std::string::npos);
    // The streamed road does not know them, so it must not read the file at all.
    EXPECT_FALSE(streamDecodedMeeting(text));
    const Meeting back = Meeting::decoded(text);
    EXPECT_EQ(back, meeting);
    EXPECT_DOUBLE_EQ(back.notRecordedSeconds(), 9.25);

    JsonValue incomplete = JsonObject::parse(text);
    incomplete["warnings"][0].erase("duration");
    EXPECT_THROW(Meeting::decoded(JsonWriter::compact(incomplete)), DecodingError);
}

TEST(MeetingJsonTest, NonFiniteNumbersCannotBeEncoded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto change : std::vector<std::function<void(Meeting&)>>{
             [&](Meeting& m) { m.duration = inf; },
             [&](Meeting& m) {
                 m.trackStartOffsets = std::map<std::string, double>{{"system", nan}};
             },
             [&](Meeting& m) { m.pauses = std::vector<Meeting::Pause>{{.at = 1, .duration = -inf}}; }}) {
        Meeting meeting = everyField();
        change(meeting);
        EXPECT_THROW(meeting.encoded(), EncodingError);
    }
}

TEST(MeetingTest, DerivedValues) {
    Meeting meeting = everyField();
    meeting.duration = 600;
    meeting.pauses = std::vector<Meeting::Pause>{{.at = 10, .duration = 30}, {.at = 200, .duration = 45}};
    EXPECT_EQ(meeting.pausedDuration(), 75);
    EXPECT_EQ(meeting.endedAt().timeIntervalSince(meeting.createdAt), 675);
    EXPECT_EQ(meeting.startOffset(AudioSource::microphone), 0.125);

    meeting.trackStartOffsets = std::map<std::string, double>{{"microphone", 2.5}};
    EXPECT_EQ(meeting.startOffset(AudioSource::microphone), 2.5);
    EXPECT_EQ(meeting.startOffset(AudioSource::system), 0);
    meeting.trackStartOffsets.reset();
    EXPECT_EQ(meeting.startOffset(AudioSource::microphone), 0);
    EXPECT_EQ(Meeting::Pause::gap, 1.0);

    struct Case {
        std::optional<std::string> capture;
        bool room;
    } cases[] = {{"room", true}, {"call", false}, {"Room", false}, {"studio", false}, {std::nullopt, false}};
    for (const Case& c : cases) {
        meeting.capture = c.capture;
        EXPECT_EQ(meeting.isRoomRecording(), c.room) << c.capture.value_or("(none)");
    }
    EXPECT_EQ(Meeting::captureText(Meeting::Capture::room), "room");
    EXPECT_EQ(Meeting::captureText(std::nullopt), std::nullopt);
    EXPECT_EQ(Meeting::captureFromRawValue("studio"), std::nullopt);
    for (auto state : {Meeting::State::recording, Meeting::State::needsTranscription,
                       Meeting::State::transcribed, Meeting::State::enhanced}) {
        EXPECT_EQ(Meeting::stateFromRawValue(rawValue(state)), state);
    }
}

TEST(MeetingTest, EqualityFollowsTheFields) {
    Meeting a = everyField();
    Meeting b = everyField();
    std::reverse(b.pauses->begin(), b.pauses->end());
    EXPECT_NE(a, b);

    b = everyField();
    b.trackStartOffsets.emplace();
    (*b.trackStartOffsets)["system"] = 0;
    (*b.trackStartOffsets)["microphone"] = 0.125;
    EXPECT_EQ(a, b);

    b.pauses = std::vector<Meeting::Pause>{};
    Meeting c = b;
    c.pauses.reset();
    EXPECT_NE(b, c);

    // The file keeps whole seconds, so a record read back is earlier than the one in memory.
    Meeting fresh = everyField();
    fresh.createdAt = march4.addingTimeInterval(0.75);
    Meeting read = Meeting::decoded(fresh.encoded());
    EXPECT_EQ(read.createdAt, march4);
    EXPECT_EQ(fresh.createdAt.timeIntervalSince(read.createdAt), 0.75);
    EXPECT_NE(read, fresh);
}
