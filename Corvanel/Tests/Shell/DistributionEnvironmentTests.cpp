/*
 * Checks three decisions: which speaker identification is in force, whether a root folder belongs
 * to a Flatpak, and which texts are accepted as the website's link. The sandbox flag and the root
 * folder are passed in as arguments, so both outcomes can be tried from one ordinary test run. The
 * tables carry a name for each row, which is printed when that row fails.
 */
#include "Corvanel/Shell/DistributionEnvironment.h"
#include "Corvanel/Shell/SpeakerIdentification.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvanel {
namespace {

TEST(SpeakerIdentification, OnlyAnExactMeetingAppOutsideASandboxReadsTheMeetingApp) {
    test::TemporaryFolder folder;
    UserDefaults defaults(folder.path() / "defaults.json");
    struct Case {
        const char* name;
        // nullopt stands for a key that is absent, which is a different case from a stored empty
        // text.
        std::optional<JsonValue> stored;
        bool sandboxed;
        SpeakerIdentification expected;
    } cases[] = {
        {"nothing stored", std::nullopt, false, SpeakerIdentification::voice},
        {"voice", JsonValue("voice"), false, SpeakerIdentification::voice},
        {"meetingApp", JsonValue("meetingApp"), false, SpeakerIdentification::meetingApp},
        {"meetingApp in a Flatpak", JsonValue("meetingApp"), true, SpeakerIdentification::voice},
        {"other letter case", JsonValue("MeetingApp"), false, SpeakerIdentification::voice},
        {"spaces around", JsonValue(" meetingApp "), false, SpeakerIdentification::voice},
        {"empty", JsonValue(""), false, SpeakerIdentification::voice},
        {"not a text", JsonValue(true), false, SpeakerIdentification::voice},
    };
    for (const Case& row : cases) {
        // The rows share one defaults file, so a row without a value must remove what an earlier
        // row may have left. This keeps the rows independent of their order.
        if (row.stored)
            defaults.set(SpeakerIdentification::key, *row.stored);
        else
            defaults.remove(SpeakerIdentification::key);
        EXPECT_EQ(SpeakerIdentification::current(defaults, row.sandboxed), row.expected) << row.name;
    }
    // The choice in force never rewrites the stored one.
    defaults.set(SpeakerIdentification::key, JsonValue("meetingApp"));
    (void)SpeakerIdentification::current(defaults, true);
    // A second UserDefaults on the same file shows what was written there, not what the first one
    // holds in memory. The sandboxed answer is voice, yet the file still says meetingApp, so the
    // choice counts again outside the sandbox.
    EXPECT_EQ(UserDefaults(defaults.file()).string(SpeakerIdentification::key), "meetingApp");

    EXPECT_EQ(SpeakerIdentification::fromRawValue("meetingApp"), SpeakerIdentification::meetingApp);
    EXPECT_EQ(SpeakerIdentification::fromRawValue("voice"), SpeakerIdentification::voice);
    // An unknown text gives nullopt here, while current() turns the same kind of text into voice.
    EXPECT_EQ(SpeakerIdentification::fromRawValue("Voice"), std::nullopt);
    EXPECT_EQ(SpeakerIdentification(SpeakerIdentification::meetingApp).rawValue(), "meetingApp");
}

TEST(DistributionEnvironment, AFlatpakIsKnownByItsInfoFileAtTheRoot) {
    test::TemporaryFolder root;
    EXPECT_FALSE(isFlatpakRoot(root.path()));
    // A longer name that merely begins the same way must not count, so this step fails if the
    // match is made on a prefix.
    std::filesystem::create_directory(root.path() / ".flatpak-info.d");
    EXPECT_FALSE(isFlatpakRoot(root.path()));
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the next line looks for it.
    std::ofstream(root.path() / ".flatpak-info") << "[Application]\nname=app.corvanel.Corvanel\n";
    EXPECT_TRUE(isFlatpakRoot(root.path()));
    // The test program runs outside a sandbox, and the answer is the same on every ask.
    EXPECT_EQ(isSandboxed(), isFlatpakRoot("/"));
    EXPECT_EQ(isSandboxed(), isSandboxed());
}

TEST(DistributionEnvironment, OnlyAnHttpsLinkWithAHostIsTheWebsite) {
    struct Case {
        const char* name;
        std::optional<std::string_view> text;
        std::optional<std::string> url;
    } cases[] = {
        {"a link", "https://corvanel.app/download", "https://corvanel.app/download"},
        {"blanks and tabs around", " \t https://corvanel.app \t", "https://corvanel.app"},
        {"a line break around", "https://corvanel.app\n", std::nullopt},
        {"http", "http://corvanel.app", std::nullopt},
        {"the scheme in capitals", "HTTPS://corvanel.app", std::nullopt},
        {"no host", "https:///download", std::nullopt},
        {"no scheme", "corvanel.app", std::nullopt},
        {"a number", "42", std::nullopt},
        {"empty", "", std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    for (const Case& row : cases) {
        std::optional<QUrl> url = validatedWebsiteURL(row.text);
        std::optional<std::string> text;
        // text stays nullopt for a refused link, so a refusal cannot be mistaken for an accepted
        // but empty URL.
        if (url)
            text = url->toString().toStdString();
        EXPECT_EQ(text, row.url) << row.name;
    }
}

} // namespace
} // namespace corvanel
