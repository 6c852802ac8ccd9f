#pragma once

#include "Corvanel/Meeting/MeetingReaderLibrary.h"
#include "CorvanelCore/Foundation/MainQueue.h"

#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvanel::test {

// A reader's library that answers at once from what the test set and counts every call, in order.
class FakeReaderLibrary final : public MeetingReaderLibrary {
public:
    explicit FakeReaderLibrary(MainQueue& mainQueue) : tasks_(mainQueue) {}

    std::optional<TranscriptDocument> document;
    MeetingNameSuggestions suggestions;
    int transcriptReads = 0;
    int nameReads = 0;
    // "renameYou(Sam)", "renameSpeaker(spk-1, Bea)", "correctParagraph(2 lines, voice spk-1)", ...
    std::vector<std::string> edits;

    void setYourName(std::optional<std::string> name) {
        if (name == yourName_)
            return;
        yourName_ = std::move(name);
        for (auto& [context, changed] : observers_)
            if (context)
                changed();
    }

    const std::optional<std::string>& yourName() const noexcept override { return yourName_; }
    QMetaObject::Connection observeYourName(QObject* context, std::function<void()> changed) override {
        observers_.emplace_back(context, std::move(changed));
        return {};
    }
    Task<std::optional<TranscriptDocument>> transcript(UUID) override {
        ++transcriptReads;
        co_return document;
    }
    Task<MeetingNameSuggestions> speakerNames(Meeting) override {
        ++nameReads;
        co_return suggestions;
    }
    Task<void> renameYou(std::string name) override {
        edits.push_back("renameYou(" + name + ")");
        co_return;
    }
    Task<void> renameSpeaker(std::string speakerID, std::string name, UUID) override {
        edits.push_back("renameSpeaker(" + speakerID + ", " + name + ")");
        co_return;
    }
    Task<void> correctParagraph(std::vector<UUID> lineIDs, LineOwner to, Meeting) override {
        edits.push_back("correctParagraph(" + std::to_string(lineIDs.size()) + " lines, " +
                        (to.voiceID() ? "voice " + to.voiceID()->rawValue : "name " + *to.name()) + ")");
        co_return;
    }
    TaskGroup& tasks() noexcept override { return tasks_; }

private:
    std::optional<std::string> yourName_;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> observers_;
    TaskGroup tasks_;
};

} // namespace corvanel::test
