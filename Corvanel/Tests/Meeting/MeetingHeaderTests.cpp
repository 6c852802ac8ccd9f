#include "Corvanel/Meeting/MeetingHeaderModel.h"
#include "Corvanel/Meeting/SpeakerChip.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvanel {
namespace {

using Summary = TranscriptPresentation::SpeakerSummary;
using Chips = SpeakerChipsModel;

Summary speaker(const std::string& name, double share, std::vector<std::string> ids = {}) {
    Summary made;
    made.id = "name:" + name;
    made.name = name;
    made.share = share;
    for (const std::string& id : ids.empty() ? std::vector<std::string>{"spk-" + name} : ids)
        made.speakerIDs.push_back(SpeakerID{id});
    return made;
}

std::shared_ptr<const TranscriptPresentation> presenting(std::vector<Summary> speakers) {
    auto made = std::make_shared<TranscriptPresentation>(TranscriptDocument({}, {}, UUID::random()),
                                                         TranscriptPresentation::Options{});
    made->speakers = std::move(speakers);
    return made;
}

std::vector<std::string> shownNames(const Chips& chips) {
    std::vector<std::string> names;
    for (int row = 0; row < chips.rowCount(); ++row)
        names.push_back(chips.data(chips.index(row), Chips::nameRole).toString().toStdString());
    return names;
}

Meeting meeting(std::optional<std::string> capture) {
    Meeting made;
    made.id = UUID::random();
    made.createdAt = Date::fromTimeIntervalSince1970(1'781'700'000); // a Wednesday in June 2026, in UTC
    made.capture = std::move(capture);
    return made;
}

struct HeaderTest : ::testing::Test {
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    MeetingHeaderModel header;
    QAbstractItemModelTester tester{header.chips(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(HeaderTest, ChipsShownAndTheExpandLink) {
    struct Case {
        const char* label;
        std::vector<Summary> speakers;
        std::vector<std::string> collapsed;
        const char* link;
        const char* help;
    };
    std::vector<Summary> seven, eight, nine;
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G"})
        seven.push_back(speaker(name, 0.1));
    eight = seven;
    eight.push_back(speaker("H", 0.3)); // the largest share comes last and stays last
    // Nine with a tie at the cut: I and J share the seventh place; the earlier, I, is shown.
    for (auto [name, share] : std::vector<std::pair<const char*, double>>{
             {"A", 0.2}, {"B", 0.15}, {"C", 0.02}, {"D", 0.12}, {"E", 0.11}, {"F", 0.1}, {"I", 0.05}, {"J", 0.05}, {"K", 0.2}})
        nine.push_back(speaker(name, share));
    const Case cases[] = {
        {"no speakers", {}, {}, "", ""},
        {"seven", seven, {"A", "B", "C", "D", "E", "F", "G"}, "", ""},
        {"eight", eight, {"A", "B", "C", "D", "E", "F", "H"}, "+1 more", "Show all 8 speakers"},
        {"nine with a tie at the cut", nine, {"A", "B", "D", "E", "F", "I", "K"}, "+2 more", "Show all 9 speakers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        header.setShowsAllSpeakers(false);
        header.setPresentation(presenting(c.speakers));
        EXPECT_EQ(shownNames(*header.chips()), c.collapsed);
        EXPECT_EQ(header.showsExpandLink(), std::string(c.link) != "");
        EXPECT_EQ(header.expandLabel().toStdString(), c.link);
        EXPECT_EQ(header.expandHelp().toStdString(), c.help);
        header.setShowsAllSpeakers(true);
        EXPECT_EQ(header.chips()->rowCount(), static_cast<int>(c.speakers.size()));
        if (header.showsExpandLink()) {
            EXPECT_EQ(header.expandLabel(), "Show fewer");
            EXPECT_EQ(header.expandHelp(), "Show fewer speakers");
        }
    }
}

TEST_F(HeaderTest, ExpandingAddsChipsWithoutRebuildingTheOthers) {
    std::vector<Summary> eight;
    for (const char* name : {"A", "B", "C", "D", "E", "F", "G", "H"})
        eight.push_back(speaker(name, 0.1));
    eight[3].share = 0.01; // D is left out while collapsed
    header.setPresentation(presenting(eight));
    QSignalSpy inserted(header.chips(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(header.chips(), &QAbstractItemModel::dataChanged);
    QSignalSpy told(&header, &MeetingHeaderModel::chipsChanged);
    header.setShowsAllSpeakers(true);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 3);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(told.count(), 1);
    header.setPresentation(presenting(eight)); // the same speakers again: nothing to tell
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(told.count(), 1);
}

TEST_F(HeaderTest, ChipTextsFollowTheOriginAndTheLock) {
    auto from = [](auto change) {
        Summary made = speaker("Anna", 0.42);
        change(made);
        return made;
    };
    struct Case {
        const char* label;
        Summary speaker;
        bool canRename;
        const char* symbol;
        const char* value;
        const char* help;
        const char* hint;
    };
    const Case cases[] = {
        {"a meeting app outranks calendar and voice",
         from([](Summary& s) { s.namingApp = "zoom"; s.isFromCalendar = true; s.isRecognized = true; }), true,
         "person.text.rectangle", "Named by Zoom", "Named from whom Zoom showed speaking. Click to rename Anna.",
         "Rename this speaker"},
        {"calendar outranks voice", from([](Summary& s) { s.isFromCalendar = true; s.isRecognized = true; }), true,
         "calendar", "From the invitation", "The other person the calendar invitation named. Click to rename Anna.",
         "Rename this speaker"},
        {"an unknown app counts as none", from([](Summary& s) { s.namingApp = "Zoom"; s.isRecognized = true; }), true,
         "waveform", "Recognized by voice", "Recognized by voice from earlier meetings. Click to rename Anna.",
         "Rename this speaker"},
        {"no origin", from([](Summary& s) { s.namingApp = "notAnApp"; }), true, "", "", "Rename Anna",
         "Rename this speaker"},
        {"locked while processing", from([](Summary& s) { s.isRecognized = true; }), false, "waveform",
         "Recognized by voice", "Speakers can be renamed when processing finishes", ""},
        {"speech of no voice is locked also after processing", from([](Summary& s) { s.speakerIDs.clear(); }), true,
         "", "", "Speech Corvanel couldn’t attribute to a specific voice", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        header.setCanRenameSpeakers(c.canRename);
        header.setPresentation(presenting({c.speaker}));
        const Chips& chips = *header.chips();
        const QModelIndex chip = chips.index(0);
        EXPECT_EQ(chips.data(chip, Chips::isRenamableRole).toBool(), std::string(c.hint) != "");
        EXPECT_EQ(chips.data(chip, Chips::originSymbolRole).toString().toStdString(), c.symbol);
        EXPECT_EQ(chips.data(chip, Chips::accessibleValueRole).toString().toStdString(), c.value);
        EXPECT_EQ(chips.data(chip, Chips::helpRole).toString().toStdString(), c.help);
        EXPECT_EQ(chips.data(chip, Chips::accessibleHintRole).toString().toStdString(), c.hint);
    }
}

TEST_F(HeaderTest, ShareReadsAsAWholePercentInTheLocale) {
    struct Case {
        double share;
        const char* locale;
        const char* label;
    } cases[] = {
        {0.004, "en_US", "Anna, 0% of speaking time"},
        {1, "en_US", "Anna, 100% of speaking time"},
        {0.425, "en_US", "Anna, 42% of speaking time"}, // ICU rounds half to even
        {0.5, "de_DE", "Anna, 50\u00A0% of speaking time"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        header.setPresentation(presenting({speaker("Anna", c.share)}));
        EXPECT_EQ(header.chips()->data(header.chips()->index(0), Chips::accessibleNameRole).toString().toStdString(), c.label)
            << c.share << " in " << c.locale;
    }
}

TEST_F(HeaderTest, TheUsersChipAndTheOthersInCallsAndRooms) {
    std::vector<std::pair<std::string, std::string>> renamed;
    std::vector<std::string> disowned;
    header.setCanRenameSpeakers(true);
    header.setNameSuggestions([](const Summary& s) {
        return std::vector<NameSuggestion>{{"Bea for " + s.name, NameSuggestion::Kind::invited}};
    });
    header.setOnRenameSpeaker([&](const Summary& s, const std::string& name) { renamed.emplace_back(s.id, name); });
    header.setOnNotYou([&](const Summary& s) { disowned.push_back(s.id); });
    Summary you = speaker("You", 0.5, {"you"});
    you.includesMicrophone = true;
    header.setPresentation(presenting({you, speaker("Anna", 0.5)}));
    const Chips& chips = *header.chips();
    auto at = [&](int row, Chips::Role role) { return chips.data(chips.index(row), role); };

    struct Case {
        const char* label;
        std::optional<std::string> capture;
        std::optional<std::string> yourName;
        bool youOffersNotYou;
        bool othersOfferYou;
        const char* yourFormName;
    } cases[] = {
        {"call, no name of yours", std::nullopt, std::nullopt, false, false, ""},
        {"call, named", "call", "Sam", false, false, "Sam"},
        {"room", "room", "Sam", true, true, "Sam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        header.setMeeting(meeting(c.capture));
        header.setYourName(c.yourName);
        EXPECT_EQ(at(0, Chips::formNameRole).toString().toStdString(), c.yourFormName);
        EXPECT_TRUE(at(0, Chips::suggestionsRole).toList().isEmpty());
        EXPECT_FALSE(at(0, Chips::offersYouRole).toBool());
        EXPECT_EQ(at(0, Chips::offersNotYouRole).toBool(), c.youOffersNotYou);
        EXPECT_EQ(at(1, Chips::formNameRole), "Anna");
        EXPECT_EQ(at(1, Chips::suggestionsRole).toList().value(0).toMap().value("name"), "Bea for Anna");
        EXPECT_EQ(at(1, Chips::offersYouRole).toBool(), c.othersOfferYou);
        EXPECT_FALSE(at(1, Chips::offersNotYouRole).toBool());
    }

    header.renameSpeaker(QStringLiteral("name:Anna"), QStringLiteral("Bea"));
    header.notYou(QStringLiteral("name:You"));
    header.notYou(QStringLiteral("name:Anna")); // only the user's own chip says so
    header.renameSpeaker(QStringLiteral("name:Gone"), QStringLiteral("Bea"));
    EXPECT_EQ(renamed, (std::vector<std::pair<std::string, std::string>>{{"name:Anna", "Bea"}}));
    EXPECT_EQ(disowned, std::vector<std::string>{"name:You"});

    header.setOnNotYou({}); // a page without the action: no chip offers it, also in a room
    EXPECT_FALSE(at(0, Chips::offersNotYouRole).toBool());
}

TEST_F(HeaderTest, DateLineInTheLocalesOwnForm) {
    const double createdAt = 1'781'700'000;
    EXPECT_EQ(MeetingHeaderModel::dateLine(createdAt, "en_US", "UTC"), "Wednesday, June 17, 2026 at 12:40\u202FPM");
    EXPECT_EQ(MeetingHeaderModel::dateLine(createdAt, "en_US", "Asia/Tokyo"), "Wednesday, June 17, 2026 at 9:40\u202FPM");
    EXPECT_EQ(MeetingHeaderModel::dateLine(createdAt, "de_DE", "UTC"), "Mittwoch, 17. Juni 2026 um 12:40");
    header.setMeeting(meeting(std::nullopt));
    EXPECT_EQ(header.dateLine().toStdString(), MeetingHeaderModel::dateLine(createdAt, "en_US"));
}

} // namespace
} // namespace corvanel
