#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/Base64.h"
#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/ErrorDescription.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/FileStamp.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace corvanel;

TEST(UUIDTest, TextFormIsUpperCaseAndLowerCaseIsAccepted) {
    auto id = UUID::parse("5e1f5e1f-0000-4000-8000-00000000000a");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), "5E1F5E1F-0000-4000-8000-00000000000A");
    EXPECT_EQ(UUID::parse(id->uuidString()), id);
    for (const char* bad : {"", "5E1F5E1F00004000800000000000000A", "5E1F5E1F-0000-4000-8000-00000000000G",
                            "5E1F5E1F-0000-4000-8000-00000000000A ", "{5E1F5E1F-0000-4000-8000-00000000000A}"}) {
        EXPECT_FALSE(UUID::parse(bad)) << bad;
    }
    EXPECT_NE(UUID::random(), UUID::random());
}

// Sorting by identifier compares the values; lists that promise the order of the upper-case text rely
// on the two agreeing.
TEST(UUIDTest, ValuesOrderAsTheirUpperCaseText) {
    std::vector<UUID> ids{*UUID::parse("0A000000-0000-4000-8000-000000000000"),
                          *UUID::parse("A0000000-0000-4000-8000-000000000000"),
                          *UUID::parse("9FFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF"), UUID{}};
    for (int i = 0; i < 60; ++i)
        ids.push_back(UUID::random());
    for (const UUID& a : ids)
        for (const UUID& b : ids)
            ASSERT_EQ(a < b, a.uuidString() < b.uuidString()) << a.uuidString() << " " << b.uuidString();
}

TEST(DateTest, WholeSecondsInUTC) {
    auto date = Date::fromISO8601("2025-03-04T09:05:00Z");
    ASSERT_TRUE(date);
    EXPECT_EQ(date->timeIntervalSince1970(), 1741079100.0);
    EXPECT_EQ(date->addingTimeInterval(0.75).iso8601(), "2025-03-04T09:05:00Z");
    EXPECT_EQ(Date::fromISO8601("2025-03-04T10:05:00+01:00"), date);
    EXPECT_EQ(Date::fromTimeIntervalSince1970(-0.5).iso8601(), "1969-12-31T23:59:59Z");
    EXPECT_EQ(Date{}.iso8601(), "2001-01-01T00:00:00Z");
    for (const char* bad : {"2025-03-04T09:05:00.750Z", "2025-03-04 09:05:00Z", "2025-02-30T09:05:00Z",
                            "2025-03-04T09:05:00", "2025-03-04T24:00:00Z", "x"}) {
        EXPECT_FALSE(Date::fromISO8601(bad)) << bad;
    }
}

// Dates taken from files and record bodies are those the ISO-8601 form writes and reads back, from the
// distant past (a meeting deleted for good) to the last second of year 9999; others are damaged data.
TEST(DateTest, DatesBeyondTheFormsYearsAreDamaged) {
    struct Row {
        const char* label;
        JsonValue value;
        JsonDateForm form;
        std::optional<Date> read; // none: refused as damaged
    };
    const Row rows[] = {
        {"the distant past as seconds", Date::distantPast().timeIntervalSinceReferenceDate,
         JsonDateForm::secondsSinceReferenceDate, Date::distantPast()},
        {"the distant past as text", "0000-12-30T00:00:00Z", JsonDateForm::iso8601, Date::distantPast()},
        {"the last second of 9999", "9999-12-31T23:59:59Z", JsonDateForm::iso8601, Date{252423993599.0}},
        {"3e11 seconds", 3e11, JsonDateForm::secondsSinceReferenceDate, std::nullopt},
        {"1e300 seconds", 1e300, JsonDateForm::secondsSinceReferenceDate, std::nullopt},
        {"-1e300 seconds", -1e300, JsonDateForm::secondsSinceReferenceDate, std::nullopt},
        {"a second before the distant past", -63114076801.0, JsonDateForm::secondsSinceReferenceDate, std::nullopt},
        {"10000-01-01 as seconds", 252423993600.0, JsonDateForm::secondsSinceReferenceDate, std::nullopt},
        {"year 0 in June", "0000-06-01T00:00:00Z", JsonDateForm::iso8601, std::nullopt},
        {"an offset into year 10000", "9999-12-31T23:59:59-01:00", JsonDateForm::iso8601, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        JsonValue document{{"at", row.value}};
        JsonObject object(document, {}, row.form);
        if (row.read) {
            EXPECT_EQ(object.date("at"), *row.read);
            EXPECT_EQ(Date::fromISO8601(row.read->iso8601()), row.read);
            continue;
        }
        try {
            object.date("at");
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.code(), DecodingError::Code::dataCorrupted) << error.what();
        }
    }
    // A date out of range in memory is written as the nearest one within it, not converted past an integer.
    EXPECT_EQ(Date{1e300}.iso8601(), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Date{-1e300}.iso8601(), "0000-12-30T00:00:00Z");
    EXPECT_EQ(Date{std::numeric_limits<double>::quiet_NaN()}.iso8601(), "1970-01-01T00:00:00Z");
}

// Strings come from typed text, file names and other programs; whatever their bytes, the output is UTF-8
// that a strict reader takes, each ill-formed sequence written as U+FFFD and well-formed text kept as it is.
TEST(JsonWriterTest, IllFormedUTF8IsWrittenAsReplacementCharacters) {
    struct Row {
        std::string text;
        std::string written;
    };
    const Row rows[] = {
        {"bu\x9c\x96" "et", "bu\uFFFD\uFFFD" "et"},
        {"caf\xC3", "caf\uFFFD"},                       // cut inside a character
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},         // a surrogate
        {"\xC0\xAF", "\uFFFD\uFFFD"},                   // an overlong slash
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE0\x9F\xBF", "\uFFFD\uFFFD\uFFFD"},         // an overlong three-byte form
        {"\xC1\xBF", "\uFFFD\uFFFD"},                   // an overlong two-byte form
        {"\xE1\x80", "\uFFFD"},                          // cut after two of three bytes
        // The first and last of each well-formed two- and three-byte range, around the surrogates.
        {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {"ünï \uFFFD 会議 🎙", "ünï \uFFFD 会議 🎙"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        JsonValue value{{row.text, row.text}};
        std::string out = JsonWriter::compact(value);
        EXPECT_EQ(out, "{\"" + row.written + "\":\"" + row.written + "\"}");
        EXPECT_NO_THROW(JsonObject::parse(out));
    }
}

TEST(JsonWriterTest, PrettyFormSortsKeysAndEscapesSlashes) {
    JsonValue value = JsonValue::object();
    value["title"] = "a/b ünï";
    value["duration"] = 600.0;
    value["list"] = JsonValue::array();
    value["nested"] = {{"z", 1}, {"a", 0.1}};
    EXPECT_EQ(JsonWriter::pretty(value), "{\n  \"duration\" : 600,\n  \"list\" : [],\n  \"nested\" : {\n"
                                         "    \"a\" : 0.1,\n    \"z\" : 1\n  },\n  \"title\" : \"a\\/b ünï\"\n}");
    EXPECT_EQ(JsonWriter::compact(value), "{\"title\":\"a\\/b ünï\",\"duration\":600,\"list\":[],"
                                          "\"nested\":{\"z\":1,\"a\":0.1}}");
}

// Text goes out in runs between the characters that need an escape: each escape must land in its place
// wherever it stands in a run, and objects of any size keep their keys in byte order.
TEST(JsonWriterTest, EscapesLandInPlaceAndLargeObjectsSortTheirKeys) {
    struct Row {
        std::string text;
        std::string escaped;
        std::string plainSlashes;
    };
    const Row rows[] = {
        {"", "", ""},
        {"/", "\\/", "/"},
        {"a\"b\\c/d", "a\\\"b\\\\c\\/d", "a\\\"b\\\\c/d"},
        {"\n\r\t\b\f", "\\n\\r\\t\\b\\f", "\\n\\r\\t\\b\\f"},
        {std::string("x\x01y\x1f", 4) + "\x7f", "x\\u0001y\\u001f\x7f", "x\\u0001y\\u001f\x7f"},
        {"end\u00e9/", "end\u00e9\\/", "end\u00e9/"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        JsonValue value{{"k", row.text}};
        EXPECT_EQ(JsonWriter::compact(value), "{\"k\":\"" + row.escaped + "\"}");
        EXPECT_EQ(JsonWriter::prettyWithPlainSlashes(value), "{\n  \"k\" : \"" + row.plainSlashes + "\"\n}");
        EXPECT_EQ(JsonObject::parse(JsonWriter::compact(value))["k"], row.text);
    }

    JsonValue large = JsonValue::object();
    std::string expected;
    for (int i = 39; i >= 0; --i)
        large["key" + std::to_string(i)] = i;
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i)
        keys.push_back("key" + std::to_string(i));
    std::sort(keys.begin(), keys.end());
    for (const std::string& key : keys)
        expected += (expected.empty() ? "{\"" : ",\"") + key + "\":" + key.substr(3);
    EXPECT_EQ(JsonWriter::sortedCompact(large), expected + "}");
    EXPECT_EQ(JsonWriter::sortedCompact(JsonValue{{"b", -7}, {"a", std::uint64_t{18446744073709551615u}}}),
              "{\"a\":18446744073709551615,\"b\":-7}");
}

TEST(JsonWriterTest, NumbersAreShortestAndNonFiniteFails) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {{600, "600"}, {0.1, "0.1"}, {1.5, "1.5"}, {-0.2, "-0.2"}, {1e-5, "1e-05"},
                 {1e16, "1e+16"}, {123456.789, "123456.789"}, {1.0 / 3, "0.3333333333333333"}, {-0.0, "0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(JsonWriter::number(c.value), c.text);
        EXPECT_EQ(std::stod(JsonWriter::number(c.value)), c.value);
    }
    // What is written reads back to the same text.
    EXPECT_EQ(JsonWriter::compact(JsonObject::parse(JsonWriter::compact(JsonValue{{"x", -0.0}}))), "{\"x\":0}");
    EXPECT_THROW(JsonWriter::number(std::numeric_limits<double>::quiet_NaN()), EncodingError);
    EXPECT_THROW(JsonWriter::pretty(JsonValue{{"x", std::numeric_limits<double>::infinity()}}), EncodingError);
}

TEST(JsonObjectTest, NullIsAbsentAndTypesAreStrict) {
    auto document = JsonObject::parse(R"({"a": null, "s": "t", "n": 2, "b": true})");
    JsonObject object(document);
    EXPECT_FALSE(object.optionalString("a"));
    EXPECT_FALSE(object.has("a"));
    EXPECT_EQ(object.string("s"), "t");
    EXPECT_EQ(object.number("n"), 2.0);
    EXPECT_THROW(object.string("a"), DecodingError);
    EXPECT_THROW(object.string("missing"), DecodingError);
    EXPECT_THROW(object.number("s"), DecodingError);
    EXPECT_THROW(object.boolean("n"), DecodingError);
    EXPECT_THROW(JsonObject::parse("{"), DecodingError);
}

TEST(AtomicFileTest, ReplacesWholeAndReportsMissingFolder) {
    test::TemporaryFolder folder;
    auto path = folder.path() / "file.json";
    AtomicFile::write(path, "one");
    AtomicFile::write(path, "two");
    EXPECT_EQ(AtomicFile::read(path), "two");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    try {
        AtomicFile::write(folder.path() / "missing" / "file.json", "x");
        FAIL();
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::noSuchFile);
    }
    try {
        AtomicFile::read(folder.path() / "absent");
        FAIL();
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::noSuchFile);
    }
}

TEST(AtomicFileTest, FlushTogetherTriesEveryPathAndThrowsTheFirstFailureInOrder) {
    test::TemporaryFolder folder;
    // Enough paths for the flushes to go on several threads; the failures lie where those meet.
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(folder.path() / ("item" + std::to_string(i)));
        if (i % 2)
            std::filesystem::create_directory(paths.back());
        else
            AtomicFile::write(paths.back(), "x");
    }
    AtomicFile::flushTogether(paths);
    AtomicFile::flushTogether({});

    const auto missing = folder.path() / "absent";
    const auto throughAFile = paths[0] / "below";
    const struct {
        const char* name;
        std::vector<std::pair<std::size_t, std::filesystem::path>> planted;
        bool missingIsFlushed;
        std::optional<std::filesystem::path> thrown;
    } cases[] = {
        {"a missing path fails", {{17, missing}}, false, missing},
        {"a missing path counts as flushed when asked", {{17, missing}}, true, std::nullopt},
        {"only a missing path counts as flushed", {{9, throughAFile}, {30, missing}}, true, throughAFile},
        {"of two failures, the first in order is thrown", {{3, missing}, {36, throughAFile}}, false, missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::filesystem::path> asked = paths;
        for (const auto& [at, path] : c.planted)
            asked.insert(asked.begin() + static_cast<std::ptrdiff_t>(at), path);
        try {
            AtomicFile::flushTogether(asked, c.missingIsFlushed);
            EXPECT_FALSE(c.thrown);
        } catch (const FileError& error) {
            ASSERT_TRUE(c.thrown);
            EXPECT_EQ(error.path(), *c.thrown);
        }
    }
}

TEST(FileStampTest, MissingAndNotAFolderGiveNothing) {
    test::TemporaryFolder folder;
    auto path = folder.path() / "file";
    EXPECT_FALSE(FileStamp::of(path));
    AtomicFile::write(path, "12345");
    auto stamp = FileStamp::of(path);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 5);
    EXPECT_FALSE(FileStamp::of(path / "below"));
}

TEST(Base64Test, PaddedStandardAlphabetAndStrictReading) {
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {std::string("\xfb\xff\xbf", 3), "+/+/"}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(Base64::encode(bytes), c.text);
        EXPECT_EQ(Base64::decode(c.text), bytes) << c.text;
    }
    for (const char* bad : {"Zg", "Zg=", "Zm9v\n", "Z===", "Zh==", "Zm8=Zm8=", "Zm-v", "Zm9v Zg=="}) {
        EXPECT_FALSE(Base64::decode(bad)) << bad;
    }
}

TEST(JsonObjectTest, DatesAsSecondsSinceReferenceDate) {
    JsonValue value = JsonValue::object();
    value["z"] = jsonDate(Date{-0.25}, JsonDateForm::secondsSinceReferenceDate);
    value["a"] = JsonValue{{"at", jsonDate(Date{762000000.125}, JsonDateForm::secondsSinceReferenceDate)}};
    value["t"] = jsonDate(Date{600}, JsonDateForm::iso8601);
    EXPECT_EQ(JsonWriter::sortedCompact(value),
              "{\"a\":{\"at\":762000000.125},\"t\":\"2001-01-01T00:10:00Z\",\"z\":-0.25}");

    auto read = JsonObject::parse(JsonWriter::sortedCompact(value));
    JsonObject object(read, {}, JsonDateForm::secondsSinceReferenceDate);
    EXPECT_EQ(object.date("z"), Date{-0.25});
    // Nested objects keep the form of the document.
    EXPECT_EQ(object.object("a").date("at"), Date{762000000.125});
    EXPECT_THROW(object.date("t"), DecodingError);
    EXPECT_THROW(JsonObject(read).date("z"), DecodingError);
}

TEST(AtomicFileTest, CopyReplacesWholeAndKeepsOldCopyOnFailure) {
    test::TemporaryFolder folder;
    auto source = folder.path() / "source";
    auto copy = folder.path() / "copy";
    AtomicFile::write(source, std::string(200000, 'x'));
    AtomicFile::write(copy, "old");
    AtomicFile::copy(source, copy);
    EXPECT_EQ(AtomicFile::read(copy), std::string(200000, 'x'));
    EXPECT_EQ(std::filesystem::status(copy).permissions(), std::filesystem::perms(0600));
    EXPECT_THROW(AtomicFile::copy(folder.path() / "absent", copy), FileError);
    EXPECT_EQ(AtomicFile::read(copy).size(), 200000u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST(ErrorDescriptionTest, FailuresReadAsTheirSentence) {
    EXPECT_EQ(describeError(nullptr, "unknown"), "");
    EXPECT_EQ(describeError(std::make_exception_ptr(Error("The disk is full.")), "unknown"), "The disk is full.");
    EXPECT_EQ(describeError(std::make_exception_ptr(std::runtime_error("closed")), "unknown"), "closed");
    EXPECT_EQ(describeError(std::make_exception_ptr(42), "Unknown error."), "Unknown error.");
}
