#include "Corvanel/Calendar/CalendarAccess.h"
#include "CorvanelCore/Calendar/CalendarMatch.h"
#include "CorvanelCore/Foundation/ManualMainQueue.h"
#include "CorvanelCore/Tests/Search/LogCapture.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "Platform/Calendar/InMemoryCalendar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

namespace corvanel {

namespace {

// 2026-03-02 10:00:00 UTC plus `seconds`, in seconds since 1970.
double limitsTime(double seconds = 0) {
    return 1772445600 + seconds;
}

platform::CalendarOccurrence limitsEvent(const std::string& uid, double start, double end) {
    platform::CalendarOccurrence occurrence;
    occurrence.calendar = {"work", "Work", "", "", true, false};
    occurrence.uid = uid;
    occurrence.start = limitsTime(start);
    occurrence.end = limitsTime(end);
    occurrence.summary = uid;
    occurrence.attendees = {{"mailto:me@example.com", "Me", "INDIVIDUAL", "ACCEPTED", true},
                            {"mailto:ann@example.com", "Ann Lee", "INDIVIDUAL", "ACCEPTED", false}};
    return occurrence;
}

// "VmHWM" or "VmRSS" of /proc/self/status, in bytes.
std::size_t residentBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":"))
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// The processor time of this thread: what the work costs, whatever else the computer runs meanwhile.
double threadSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

struct Crafted {
    const char* name;
    // Adds the crafted events to the store, beside the ordinary "standup".
    std::function<void(platform::InMemoryCalendar&)> add;
    // What the log gets about them; empty when they are read without a word.
    std::string logged;
};

} // namespace

TEST(CalendarAccessLimits, CraftedCalendarsAreReadInBoundedTimeAndMemory) {
    std::string hosts = "zoom.us";
    for (int i = 0; i < 300000; ++i)
        hosts += "a.";
    auto withHosts = [hosts](void (*place)(platform::CalendarOccurrence&, const std::string&)) {
        return [hosts, place](platform::InMemoryCalendar& store) {
            platform::CalendarOccurrence event = limitsEvent("crafted", 0, 3600);
            place(event, hosts);
            store.add(event);
        };
    };
    const Crafted cases[] = {
        {"hosts in the description",
         withHosts(
             [](platform::CalendarOccurrence& event, const std::string& text) { event.description = text; }),
         ""},
        {"hosts in the location", withHosts([](platform::CalendarOccurrence& event, const std::string& text) {
             event.location = text;
         }),
         ""},
        {"hosts in the URL",
         withHosts([](platform::CalendarOccurrence& event, const std::string& text) { event.url = text; }),
         ""},
        {"an event every second with a long description",
         [](platform::InMemoryCalendar& store) {
             platform::CalendarOccurrence event = limitsEvent("every-second", 0, 1);
             event.description = std::string(1000000, 'x') + " https://zoom.us/j/1";
             // One copy of the text, as the desktop's store shares it between occurrences.
             for (int second = 0; second < 4 * 3600; ++second) {
                 event.start = limitsTime(second);
                 event.end = limitsTime(second + 1);
                 store.add(event);
             }
         },
         "calendar: skipped occurrences past the first 500 of an event of Work in the window read"},
        {"thousands of events at one time",
         [](platform::InMemoryCalendar& store) {
             for (int i = 0; i < 5000; ++i) {
                 platform::CalendarOccurrence event = limitsEvent("crowd-" + std::to_string(i), 0, 3600);
                 event.location = "https://zoom.us/j/" + std::to_string(1000 + i);
                 store.add(event);
             }
         },
         ""},
    };
    for (const Crafted& crafted : cases) {
        SCOPED_TRACE(crafted.name);
        test::TemporaryFolder folder;
        test::LogCapture log(folder.path());
        platform::InMemoryCalendar store;
        platform::CalendarOccurrence standup = limitsEvent("standup", 600, 1500);
        standup.location = "https://meet.google.com/abc-defg-hij";
        store.add(standup);
        crafted.add(store);

        ManualMainQueue queue;
        CalendarAccess::Options options;
        options.open = [&]() -> platform::CalendarStore& { return store; };
        options.now = [&] { return queue.now(); };
        options.worker = [](std::function<void()> work) { work(); };
        CalendarAccess access(queue, std::move(options));
        queue.runDue();
        ASSERT_EQ(access.status(), CalendarAccess::Status::allowed);

        // The peak is counted from here: the crafted calendar itself is not the reader's cost.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t before = residentBytes("VmRSS");
        const double started = threadSeconds();
        std::vector<CalendarEvent> events =
            access.events(Date::fromTimeIntervalSince1970(limitsTime()),
                          Date::fromTimeIntervalSince1970(limitsTime(4 * 3600)));
        CalendarMatch::Recording recording;
        recording.start = Date::fromTimeIntervalSince1970(limitsTime(700));
        recording.meetCode = "abc-defg-hij";
        std::optional<CalendarEvent> best = CalendarMatch::bestEvent(recording, events);
        const double spent = threadSeconds() - started;
        const std::size_t peak = residentBytes("VmHWM");

        // Generous for a build with sanitizers on a loaded computer; the faults took minutes or all memory.
        EXPECT_LT(spent, 10.0);
        EXPECT_LT(peak > before ? peak - before : 0, 64u << 20);
        EXPECT_LE(events.size(), 5001u);
        ASSERT_TRUE(best);
        EXPECT_EQ(best->title, "standup");
        EXPECT_EQ(best->link, MeetingLink::recognize("https://meet.google.com/abc-defg-hij"));
        const std::string logged = log.text();
        EXPECT_EQ(logged.find("left out"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("no events read"), std::string::npos) << logged;
        if (!crafted.logged.empty()) {
            EXPECT_NE(logged.find(crafted.logged), std::string::npos) << logged;
        }
    }
}

} // namespace corvanel
