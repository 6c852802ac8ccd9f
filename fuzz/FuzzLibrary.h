#pragma once

// A small library as a user's holds it, made once per process by the store and indexed as the application
// indexes it: calls and a room, English and Chinese lines, a line with line breaks, a meeting in Recently
// Deleted and one recording without a transcript. The command line's access is on.

#include "Corvanel/CommandLine/CommandLineInstall.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "fuzz/FuzzSupport.h"

#include <memory>

namespace corvanel::fuzz {

inline Meeting fuzzMeeting(const char* id, const std::string& title, double createdAt, double duration,
                           const char* locale = "en_US") {
    Meeting meeting;
    meeting.id = *UUID::parse(id);
    meeting.title = title;
    meeting.createdAt = Date{createdAt};
    meeting.duration = duration;
    meeting.localeIdentifier = locale;
    meeting.state = Meeting::State::transcribed;
    return meeting;
}

inline Utterance fuzzLine(const char* id, AudioSource source, const std::string& speaker, const std::string& text,
                          double start, double end) {
    return Utterance{*UUID::parse(id), source, SpeakerID{speaker}, text, start, end, true};
}

// The library folder ("Library" below the scratch folder) and its store, indexed.
inline MeetingStore& fuzzLibrary() {
    static std::unique_ptr<MeetingStore> store = [] {
        const auto folder = scratchFolder() / "Library";
        auto made = std::make_unique<MeetingStore>(folder);
        const SpeakerInfo you{"You", 0};

        Meeting review = fuzzMeeting("1A2B3C4D-0000-4000-8000-00000000000A", "Budget review", 813600000, 1830);
        review.origin = Meeting::Origin{"zoom", "Zoom", std::nullopt};
        review.pauses = std::vector<Meeting::Pause>{{300, 65}};
        made->create(review);
        made->save(TranscriptDocument({fuzzLine("A0000000-0000-4000-8000-000000000001", AudioSource::microphone, "you",
                                                "Welcome, everyone.", 5, 7),
                                       fuzzLine("A0000000-0000-4000-8000-000000000002", AudioSource::system, "spk-1",
                                                "The budget\nis tight\r\nthis quarter.", 187.52, 192),
                                       fuzzLine("A0000000-0000-4000-8000-000000000003", AudioSource::system, "spk-1",
                                                "Budget approvals come next week, \"quoted\" and O'Brien's.", 240, 244)},
                                      {{"you", you}, {"spk-1", SpeakerInfo{"Mira", 1}}}, std::nullopt),
                   review.id);

        Meeting standup = fuzzMeeting("3C000000-0000-4000-8000-00000000000C", "Room standup", 812000000, 600);
        standup.capture = Meeting::captureText(Meeting::Capture::room);
        made->create(standup);
        made->save(TranscriptDocument({fuzzLine("C0000000-0000-4000-8000-000000000001", AudioSource::microphone, "spk-1",
                                                "Budget numbers first.", 3, 5)},
                                      {{"spk-1", SpeakerInfo{"Ana", 1}}}, std::nullopt),
                   standup.id);

        Meeting quarterly = fuzzMeeting("5D3C0000-0000-4000-8000-000000000011", "季度会议", 810000000, 1200, "zh_CN");
        made->create(quarterly);
        made->save(TranscriptDocument({fuzzLine("80000000-0000-4000-8000-000000000001", AudioSource::system, "spk-1",
                                                "预算已经批准了。会议记录在这里。", 8, 10)},
                                      {{"spk-1", SpeakerInfo{"李雷", 1}}}, std::nullopt),
                   quarterly.id);

        Meeting old = fuzzMeeting("6F000000-0000-4000-8000-00000000000F", "Old budget", 800000000, 120);
        made->create(old);
        made->setDeleted(old.id, Date{815000000});

        Meeting hiring = fuzzMeeting("5D3B0000-0000-4000-8000-00000000000E", "Hiring plan", 814000000, 42);
        hiring.state = Meeting::State::recording;
        made->create(hiring);

        made->startSearchIndexing();
        made->librarySnapshot();
        made->searchIndexSettled();
        AtomicFile::write(folder / CommandLineInstall::accessMarkerName, std::string());
        return made;
    }();
    return *store;
}

inline std::filesystem::path fuzzLibraryFolder() {
    fuzzLibrary();
    return scratchFolder() / "Library";
}

} // namespace corvanel::fuzz
