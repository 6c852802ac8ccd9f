// An event read from a calendar, its texts taken from the input: the reader turns any occurrence into an
// event or leaves it out with a line, never throws, and grouping and matching take what it gives. The input
// is split at NUL bytes into the title, the location, the notes, the URL and attendees' names.

#include "CorvanelCore/Calendar/CalendarEvent.h"
#include "CorvanelCore/Calendar/CalendarMatch.h"
#include "fuzz/FuzzSupport.h"

using namespace corvanel;

namespace {

void writeSeeds(const std::filesystem::path& folder) {
    using namespace std::string_literals;
    fuzz::writeSeed(folder, "meeting", "Standup\0Room 4\0Join at https://zoom.us/j/1\0\0Ann Lee\0Me"s);
    fuzz::writeSeed(folder, "meet", " standup \0https://meet.google.com/abc-defg-hij\0\0\0ann@example.com"s);
    fuzz::writeSeed(folder, "labels", "\0zoom.usa.a.a.a.a.a.a.a.a.\0zoom.usa.a.a.a.a.a.\0https://zoom.us/j/2\0"s);
}

} // namespace

CORVANEL_FUZZ_SEEDS(writeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (char c : fuzz::text(data, size)) {
        if (c == '\0')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    parts.resize(std::max<std::size_t>(parts.size(), 4));

    platform::CalendarOccurrence occurrence;
    occurrence.calendar = {"work", parts[0], "", "", true, false};
    occurrence.uid = parts[0];
    occurrence.start = 1772445600;
    occurrence.end = 1772445600 + 1800;
    occurrence.summary = parts[0];
    occurrence.location = parts[1];
    occurrence.description = parts[2];
    occurrence.url = parts[3];
    occurrence.isRecurring = true;
    for (std::size_t i = 4; i < parts.size() && i < 64; ++i)
        occurrence.attendees.push_back({"mailto:" + parts[i], parts[i], "INDIVIDUAL", "ACCEPTED", i == 4});

    // Two occurrences of the one event (they share its texts) and a copy in another calendar.
    std::vector<platform::CalendarOccurrence> occurrences{occurrence, occurrence, occurrence};
    occurrences[1].start = *occurrence.start + 86400;
    occurrences[1].end = *occurrence.end + 86400;
    occurrences[2].calendar.uid = "home";
    const std::vector<CalendarEvent> events = CalendarEvent::fromOccurrences(occurrences);
    fuzz::require(events.size() == 3, "an occurrence with a time left out");
    fuzz::require(events[0].link == events[1].link && events[0].link == events[2].link,
                  "occurrences of one event with different links");

    const std::vector<CalendarMatch::Group> groups = CalendarMatch::groupEvents(events);
    std::size_t grouped = 0;
    for (const auto& group : groups)
        grouped += group.second.size();
    fuzz::require(grouped == events.size(), "an event in no group or in two");
    CalendarMatch::Recording recording;
    recording.start = events[0].start;
    CalendarMatch::bestEvent(recording, events);
    for (const CalendarEvent& event : events) {
        event.meetingEvent();
        event.isOfferable();
    }
    return 0;
}
