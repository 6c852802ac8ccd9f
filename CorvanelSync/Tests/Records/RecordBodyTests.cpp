/*
 * Pins the exact bytes RecordBody produces for a record and the inputs it refuses. Sample writes
 * its fields with put and reads them with get, and the hand-written golden text is the reference
 * for both directions. The failure table edits copies of golden, so golden must go on containing
 * every fragment searched for there. LibraryValue covers the other kind of payload, whose json and
 * fromJson are told which date form to use.
 */
#include "CorvanelSync/Records/Clocked.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <gtest/gtest.h>

using namespace corvanel;

namespace {

const UUID deviceID = *UUID::parse("D0000000-0000-4000-8000-000000000001");
const UUID M = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000A");

// A payload with one field of every form a body uses: the record kinds are built the same way.
struct Sample {
    // Defaults to the current version. expectedSample leaves it alone, so raising schemaVersion
    // makes the comparisons with golden fail until golden is changed as well.
    std::int64_t schema = RecordBody::schemaVersion;
    UUID meeting;
    Date added;
    std::vector<std::uint8_t> data;
    std::optional<std::string> note;
    Clocked<std::optional<Date>> deleted;
    std::map<std::string, Clocked<std::string>> names;

    // The order of the put calls does not decide the order of the output: golden has its keys
    // sorted, beginning with "added", although "schema" is put first.
    JsonValue json() const {
        JsonValue value = JsonValue::object();
        RecordBody::put(value, "schema", schema);
        RecordBody::put(value, "meeting", meeting);
        RecordBody::put(value, "added", added);
        RecordBody::put(value, "data", data);
        // An empty optional leaves its key out. The clocked optional after it differs: it is
        // written as an object with a stamp and a null value.
        RecordBody::put(value, "note", note);
        RecordBody::put(value, "deleted", deleted);
        RecordBody::put(value, "names", names);
        return value;
    }
    static Sample fromJson(const JsonValue& value, const std::string& where) {
        JsonObject object = RecordBody::object(value, where);
        // The values fill the members by position, so they must stay in declaration order. Braces
        // also evaluate from left to right, which means the schema is read before the other
        // fields.
        return Sample{RecordBody::schema(object),
                      RecordBody::get<UUID>(object, "meeting"),
                      RecordBody::get<Date>(object, "added"),
                      RecordBody::get<std::vector<std::uint8_t>>(object, "data"),
                      RecordBody::get<std::optional<std::string>>(object, "note"),
                      RecordBody::get<Clocked<std::optional<Date>>>(object, "deleted"),
                      RecordBody::get<std::map<std::string, Clocked<std::string>>>(object, "names")};
    }
    bool operator==(const Sample&) const = default;
};

// A library type whose own files write ISO-8601 dates: inside a body it takes the body's form.
struct LibraryValue {
    Date added;
    JsonValue json(JsonDateForm form) const { return JsonValue{{"added", jsonDate(added, form)}}; }
    static LibraryValue fromJson(const JsonValue& value, const std::string& where, JsonDateForm form) {
        // The form has to reach JsonObject, since it decides whether date expects a number or a
        // text.
        return LibraryValue{JsonObject(value, where, form).date("added")};
    }
    bool operator==(const LibraryValue&) const = default;
};

std::vector<std::uint8_t> bodyBytes(std::string_view text) {
    return {text.begin(), text.end()};
}
std::string bodyText(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The keys are already in sorted order because these texts are pasted into golden unchanged. The
// C++ initialisers below give the same stamp as milliseconds, counter, device.
const std::string stamp1 = R"({"counter":0,"device":"D0000000-0000-4000-8000-000000000001","milliseconds":1700000000000})";
const std::string stamp2 = R"({"counter":3,"device":"D0000000-0000-4000-8000-000000000001","milliseconds":1700000000001})";

// Written by hand: keys sorted at every level, "/" escaped, a clocked null date, a fractional date,
// base64 with a "/" in it, no "note".
const std::string golden = R"({"added":762000000.125,"data":"AAEC\/w==","deleted":{"at":)" + stamp1 +
                           R"(,"value":null},"meeting":"5E1F5E1F-0000-4000-8000-00000000000A","names":{"a\/b":{"at":)" +
                           stamp2 + R"(,"value":"Ann"},"z":{"at":)" + stamp1 + R"(,"value":"Zoë"}},"schema":1})";

// Holds the same content as golden, built without the decoder, so a decoding error cannot hide in
// both sides of the comparison.
Sample expectedSample() {
    Sample sample;
    sample.meeting = M;
    // The fraction is one eighth, which a double stores exactly, so text and number can be
    // compared without rounding.
    sample.added = Date{762000000.125};
    // Four bytes make one full base64 group and a padded one. The top six bits of 0xFF are 63,
    // which base64 writes as "/", so the escaping of that character is exercised too.
    sample.data = {0x00, 0x01, 0x02, 0xFF};
    sample.deleted = {std::nullopt, {1700000000000, 0, deviceID}};
    sample.names["a/b"] = {"Ann", {1700000000001, 3, deviceID}};
    sample.names["z"] = {"Zoë", {1700000000000, 0, deviceID}};
    return sample;
}

} // namespace

TEST(RecordBodyTest, GoldenBodyDecodesAndEncodesToTheSameBytes) {
    Sample decoded = RecordBody::decode<Sample>(bodyBytes(golden));
    EXPECT_EQ(decoded, expectedSample());
    EXPECT_EQ(bodyText(RecordBody::encode(decoded)), golden);

    // Filled in another order, and read from another layout, the bytes are the same.
    Sample reversed = expectedSample();
    reversed.names.clear();
    reversed.names["z"] = {"Zoë", {1700000000000, 0, deviceID}};
    reversed.names["a/b"] = {"Ann", {1700000000001, 3, deviceID}};
    EXPECT_EQ(bodyText(RecordBody::encode(reversed)), golden);
    // Differs from golden in spacing, key order, a lower-case UUID, an unescaped "/", an explicit
    // null note and an unknown key. Decoding accepts all of that, and encoding again must leave no
    // trace of it.
    const std::string relaid = R"({ "schema": 1, "names": { "z": {"value": "Zoë", "at": )" + stamp1 +
                               R"(}, "a/b": {"value": "Ann", "at": )" + stamp2 +
                               R"(}}, "meeting": "5e1f5e1f-0000-4000-8000-00000000000a", "note": null,
                               "deleted": {"value": null, "at": )" + stamp1 +
                               R"(}, "data": "AAEC/w==", "added": 762000000.125, "unknown": [1, 2]})";
    EXPECT_EQ(bodyText(RecordBody::encode(RecordBody::decode<Sample>(bodyBytes(relaid)))), golden);
}

TEST(RecordBodyTest, SchemaIsReadButNotCompared) {
    std::string other = golden;
    // The searched text is ten characters long: eight for the quoted key, one for the colon and
    // one for the digit.
    other.replace(other.find("\"schema\":1"), 10, "\"schema\":2");
    EXPECT_EQ(RecordBody::decode<Sample>(bodyBytes(other)).schema, 2);
}

TEST(RecordBodyTest, MalformedBodiesFail) {
    // Changes the first match in a fresh copy of golden. If the fragment is no longer there, the
    // expectation names it, and the replace then throws std::out_of_range instead of quietly
    // testing an unchanged body.
    auto replaced = [](std::string from, std::string to) {
        std::string body = golden;
        auto at = body.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return body.replace(at, from.size(), to);
    };
    // Some limits used below: 4294967296 is 2^32, one more than 32 bits can hold; dropping one "="
    // leaves seven base64 characters, which is not a multiple of four; and cutting the last
    // character of golden removes its closing brace.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"clocked value without at", replaced(R"("deleted":{"at":)" + stamp1 + ",", R"("deleted":{)")},
        {"clocked value without value", replaced(R"(,"value":null})", "}")},
        {"date as text", replaced("762000000.125", R"("2025-02-24T10:40:00Z")")},
        {"counter beyond 32 bits", replaced(R"("counter":3)", R"("counter":4294967296)")},
        {"UUID without hyphens", replaced("5E1F5E1F-0000-4000-8000-00000000000A", "5E1F5E1F00004000800000000000000A")},
        {"bytes that are no base64", replaced("AAEC\\/w==", "AAEC\\/w=")},
        {"a required key missing", replaced(R"("schema":1)", R"("other":1)")},
        {"a required key null", replaced(R"("added":762000000.125)", R"("added":null)")},
        {"a Boolean for a text", replaced(R"("value":"Ann")", R"("value":true)")},
        {"no JSON", golden.substr(0, golden.size() - 1)},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(RecordBody::decode<Sample>(bodyBytes(c.body)), DecodingError) << c.name;
    }
}

TEST(RecordBodyTest, ClockedOptionalKeepsItsStampAndNonFiniteFails) {
    // A null inside a clocked value is a value in its own right, so the stamp must survive the
    // round trip along with it.
    Clocked<std::optional<Date>> deleted{std::nullopt, {5, 1, deviceID}};
    auto read = RecordBody::decode<Clocked<std::optional<Date>>>(RecordBody::encode(deleted));
    EXPECT_EQ(read, deleted);
    // A negative date with a fraction that binary cannot store exactly: the writer has to give
    // enough digits for the reader to arrive at the same double.
    Clocked<std::optional<Date>> fraction{Date{-1.000123}, {5, 1, deviceID}};
    EXPECT_EQ(RecordBody::decode<Clocked<std::optional<Date>>>(RecordBody::encode(fraction)), fraction);

    Sample sample = expectedSample();
    // JSON has no number for infinity, so encoding throws rather than write something no reader
    // could take. Note the error type, EncodingError, where bad input gives DecodingError.
    sample.added = Date{std::numeric_limits<double>::infinity()};
    EXPECT_THROW(RecordBody::encode(sample), EncodingError);
}

TEST(RecordBodyTest, LibraryTypesWriteTheirDatesAsSecondsInBodies) {
    LibraryValue value{Date{12.75}};
    // The value sits inside a vector, so the body's date form has to be handed down to each
    // element, not just to the outermost value.
    auto body = RecordBody::encode(std::vector{value});
    EXPECT_EQ(bodyText(body), R"([{"added":12.75}])");
    EXPECT_EQ(RecordBody::decode<std::vector<LibraryValue>>(body), std::vector{value});
    // A text date is refused here even though the same type can be asked to use another form
    // elsewhere.
    EXPECT_THROW(RecordBody::decode<LibraryValue>(bodyBytes(R"({"added":"2001-01-01T00:00:12Z"})")),
                 DecodingError);
}
