/*
 * Checks how a meeting, an optional search match and an optional processing status are turned into
 * what one sidebar row shows. The fixture supplies a fixed evening in Berlin, an English locale
 * and meetings from that afternoon. The inputs are mostly pointers, so each test keeps the
 * meeting, match, query and status alive while the row is made. The table covers which items win
 * over others, the second test the texts and their markup, and the last one the lookups of a
 * status and of a live title.
 */
#include "Corvanel/Library/HighlightedSnippet.h"
#include "Corvanel/Sidebar/MeetingRowState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanel {
namespace {

using Stage = SessionState::ProcessingStatus::Stage;
using Trailing = MeetingRowState::Trailing;

struct Fixture {
    platform::LocalCalendar calendar{"Europe/Berlin"};
    MeetingRowState::Context context() const {
        MeetingRowState::Context made;
        made.now = Date::fromTimeIntervalSince1970(*calendar.startOfDay("2026-12-14") + 18 * 3600);
        // The context points at the fixture's own calendar, so the fixture has to outlive each
        // context it makes.
        made.calendar = &calendar;
        made.localeID = "en_US";
        made.highlight = QColor(0x11, 0x22, 0x33);
        return made;
    }
    // The meeting starts at 15:37 on the day the context takes as today, 18:00 being the present.
    Meeting meeting(Meeting::State state, double duration) const {
        Meeting made;
        made.id = UUID::random();
        made.title = "Design review";
        made.createdAt = Date::fromTimeIntervalSince1970(*calendar.startOfDay("2026-12-14") + 15 * 3600 + 37 * 60);
        made.duration = duration;
        made.state = state;
        return made;
    }
};

// The number of matching lines and the quoted moment are set apart, so a case can have matches to
// count and no line to show.
MeetingSearchMatch match(std::int64_t lines, bool withMoment, bool matchesName = false) {
    MeetingSearchMatch made;
    made.lineCount = lines;
    made.matchesName = matchesName;
    if (withMoment)
        made.moment = SearchMoment{UUID::random(), 12, "We should   review the budget before Friday", std::nullopt};
    return made;
}

// A status comes first: it removes the pill and the match line. Without one, a state that needs
// attention shows its pill even when there are matches. Then comes the count if at least one line
// matched, and last the duration, which is left out for a recording of 0.6 seconds. The match line
// needs a moment, but may appear beside a pill.
TEST(MeetingRowStateTest, TrailingItemAndExtraLine) {
    Fixture fixture;
    const auto query = SearchQuery::parse("budget");
    SessionState::ProcessingStatus withFraction;
    withFraction.stage = Stage::of(Stage::Kind::transcribingSystem);
    withFraction.fraction = 0.42;
    SessionState::ProcessingStatus withoutFraction;
    // This status has no fraction, so the row has no percentage to write and the ring spins,
    // unless the row is selected: then it stands still with its light off.
    withoutFraction.stage = Stage::preparingModel(true);

    struct Case {
        const char* name;
        Meeting::State state;
        double duration;
        std::optional<MeetingSearchMatch> match;
        const SessionState::ProcessingStatus* status;
        bool selected;
        Trailing trailing;
        const char* trailingText;
        const char* pill;
        // The processing line as "stage|percent|spins|light off", empty when none shows.
        const char* processing;
        bool matchLine;
    };
    // A duration of 95 seconds keeps its seconds as 1m 35s, while 700 seconds, 11 minutes and 40
    // seconds, is rounded to 12m.
    const std::vector<Case> cases{
        {"0.6 s enhanced, no match", Meeting::State::enhanced, 0.6, std::nullopt, nullptr, false, Trailing::none, "", "", "", false},
        {"enhanced, 0 lines", Meeting::State::enhanced, 95, match(0, false), nullptr, false, Trailing::duration, "1m 35s", "", "", false},
        {"enhanced, 1 line", Meeting::State::enhanced, 95, match(1, true), nullptr, false, Trailing::count, "1 match", "", "", true},
        {"enhanced, 3 lines", Meeting::State::enhanced, 95, match(3, true), nullptr, false, Trailing::count, "3 matches", "", "", true},
        {"enhanced, match without moment", Meeting::State::enhanced, 95, match(3, false), nullptr, false, Trailing::count, "3 matches", "", "", false},
        {"recording", Meeting::State::recording, 95, std::nullopt, nullptr, false, Trailing::pill, "", "Not transcribed", "", false},
        {"needs transcription, 3 lines", Meeting::State::needsTranscription, 95, match(3, true), nullptr, false, Trailing::pill, "", "Not transcribed", "", true},
        {"transcribed", Meeting::State::transcribed, 95, std::nullopt, nullptr, false, Trailing::pill, "", "No playback", "", false},
        {"transcribed, processing with fraction", Meeting::State::transcribed, 700, std::nullopt, &withFraction, false,
         Trailing::duration, "12m", "", "Transcribing the meeting|42%|no|no", false},
        {"processing without fraction", Meeting::State::needsTranscription, 95, std::nullopt, &withoutFraction, false,
         Trailing::duration, "1m 35s", "", "Downloading the speech model||spins|no", false},
        {"processing without fraction, selected", Meeting::State::needsTranscription, 95, std::nullopt, &withoutFraction, true,
         Trailing::duration, "1m 35s", "", "Downloading the speech model||no|off", false},
        // The processing line takes the place of the match line.
        {"processing with a match", Meeting::State::enhanced, 95, match(3, true), &withFraction, false, Trailing::count,
         "3 matches", "", "Transcribing the meeting|42%|no|no", false},
    };
    for (const auto& c : cases) {
        Meeting meeting = fixture.meeting(c.state, c.duration);
        MeetingRowState::Inputs inputs;
        inputs.meeting = &meeting;
        // Match and query are given together or not at all. The pointer leads into the case table,
        // which outlives the row.
        inputs.match = c.match ? &*c.match : nullptr;
        inputs.query = c.match ? &query : nullptr;
        inputs.isSelected = c.selected;
        inputs.status = c.status;
        auto row = MeetingRowState::make(inputs, fixture.context());
        EXPECT_EQ(row.trailing, c.trailing) << c.name;
        EXPECT_EQ(row.trailingText.toStdString(), c.trailingText) << c.name;
        EXPECT_EQ(row.pillTitle.toStdString(), c.pill) << c.name;
        // Stays empty when the row has no processing line, so one comparison covers both its
        // absence and its parts.
        std::string processing;
        if (row.hasProcessing)
            processing = row.stageTitle.toStdString() + "|" + row.percentText.toStdString() + "|" +
                         (row.ringSpins ? "spins" : "no") + "|" + (row.ringLightIsOff ? "off" : "no");
        EXPECT_EQ(processing, c.processing) << c.name;
        // The pointer is tested before the fraction is read, as most cases have no status.
        EXPECT_EQ(row.fraction.has_value(), c.status && c.status->fraction.has_value()) << c.name;
        EXPECT_EQ(row.hasMatchLine, c.matchLine) << c.name;
        // The item's kind reaches the view as a text that is never empty, also when the row shows
        // no trailing item.
        EXPECT_EQ(row.properties().value(QStringLiteral("trailing")).toString().isEmpty(), false) << c.name;
    }
}

TEST(MeetingRowStateTest, TextsOfTheRow) {
    Fixture fixture;
    Meeting meeting = fixture.meeting(Meeting::State::enhanced, 95);
    // The tags in the title show where it is escaped: in the markup they must come out as text,
    // while the accessible name keeps them as typed.
    meeting.title = "Budget <b>talk</b>";
    const auto query = SearchQuery::parse("budget");
    MeetingSearchMatch named = match(2, true, true);

    MeetingRowState::Inputs inputs;
    inputs.meeting = &meeting;
    // Without a match or query the title markup stays empty, and the time stands without a date.
    auto plain = MeetingRowState::make(inputs, fixture.context());
    EXPECT_EQ(plain.timeText.toStdString(), "3:37\u202fPM");
    EXPECT_TRUE(plain.titleMarkup.isEmpty());
    EXPECT_EQ(plain.accessibleName.toStdString(), "Budget <b>talk</b>, 3:37\u202fPM, 1m 35s");

    // In search results: the date with the time, the title highlighted because the name matched, and the line.
    inputs.showsDay = true;
    inputs.match = &named;
    inputs.query = &query;
    auto found = MeetingRowState::make(inputs, fixture.context());
    EXPECT_EQ(found.timeText.toStdString(), "Dec 14, 3:37\u202fPM");
    EXPECT_EQ(found.titleMarkup, highlightedSnippet(meeting.title, QColor(0x11, 0x22, 0x33), query));
    EXPECT_TRUE(found.titleMarkup.contains(QStringLiteral("&lt;b&gt;")));
    EXPECT_EQ(found.matchText.toStdString(), query.snippet(named.moment->text));
    EXPECT_EQ(found.matchMarkup, highlightedSnippet(found.matchText.toStdString(), QColor(0x11, 0x22, 0x33), query));
    // The accessible name joins title, time, trailing text and matched line in that order, taken
    // from the plain texts and not from the markup.
    EXPECT_EQ(found.accessibleName, QStringLiteral("Budget <b>talk</b>, Dec 14, 3:37\u202fPM, 2 matches, ") + found.matchText);

    // A name that did not match stays plain.
    MeetingSearchMatch unnamed = match(2, true, false);
    inputs.match = &unnamed;
    EXPECT_TRUE(MeetingRowState::make(inputs, fixture.context()).titleMarkup.isEmpty());

    // Chinese lines are shown in the reader's script.
    const auto han = SearchQuery::parse("会议");
    // Made without the English moment, then given a Chinese one, so that the query has something
    // to find.
    MeetingSearchMatch chinese = match(1, false);
    chinese.moment = SearchMoment{UUID::random(), 3, "我们的会议开始了", std::nullopt};
    inputs.match = &chinese;
    inputs.query = &han;
    auto context = fixture.context();
    context.chineseScript = TranscriptText::ChineseScript::traditional;
    auto converted = MeetingRowState::make(inputs, context);
    // The snippet is cut with the query in its own script first and converted afterwards.
    EXPECT_EQ(converted.matchText.toStdString(), TranscriptText::converting(han.snippet("我们的会议开始了"),
                                                                            TranscriptText::ChineseScript::traditional));
    // Without this, the check above would also pass if the conversion changed nothing.
    EXPECT_NE(converted.matchText.toStdString(), han.snippet("我们的会议开始了"));
}

TEST(MeetingRowStateTest, StatusAndLiveTitle) {
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    SessionState::ProcessingStatus status;
    // The first id has a status and is being processed, the third has only a status, and the
    // second is only being processed.
    std::map<UUID, SessionState::ProcessingStatus> statuses{{a, status}, {c, status}};
    std::set<UUID> processing{a, b};
    // Compares addresses: the result points into the map, so it is valid only as long as that
    // entry is.
    EXPECT_EQ(MeetingRowState::statusFor(a, processing, statuses), &statuses.at(a));
    // Processed without a status yet, and a status left over from a finished pass: neither shows one.
    EXPECT_EQ(MeetingRowState::statusFor(b, processing, statuses), nullptr);
    EXPECT_EQ(MeetingRowState::statusFor(c, processing, statuses), nullptr);

    Meeting first, second;
    first.id = a;
    first.title = "First";
    second.id = a;
    second.title = "Second";
    // Both meetings share one id on purpose; the earlier one in the list gives the title.
    EXPECT_EQ(MeetingRowState::liveTitle({first, second}, a), "First");
    EXPECT_EQ(MeetingRowState::liveTitle({first}, b), std::nullopt);
    EXPECT_EQ(MeetingRowState::liveTitle({first}, std::nullopt), std::nullopt);
}

} // namespace
} // namespace corvanel
