#pragma once

#include "Corvanel/Meeting/SpeakerChipsModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/NameSuggestion.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif

namespace corvanel {

class MeetingReader;

// What the header above a meeting's transcript shows besides its title: the date line and the speaker
// chips, the link that shows them all, and where a rename from a chip goes. The meeting page fills it
// (`follow` connects it to the page's reader) and hands it to MeetingHeader.qml; the title field's text
// and focus stay with the page. Main thread.
class MeetingHeaderModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the meeting page")
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY dateLineChanged)
    Q_PROPERTY(bool canRenameSpeakers READ canRenameSpeakers WRITE setCanRenameSpeakers NOTIFY chipsChanged)
    Q_PROPERTY(bool showsAllSpeakers READ showsAllSpeakers WRITE setShowsAllSpeakers NOTIFY chipsChanged)
    Q_PROPERTY(int speakerCount READ speakerCount NOTIFY chipsChanged)
    // Only with more speakers than chips collapsed: "+1 more" / "Show fewer".
    Q_PROPERTY(bool showsExpandLink READ showsExpandLink NOTIFY chipsChanged)
    Q_PROPERTY(QString expandLabel READ expandLabel NOTIFY chipsChanged)
    Q_PROPERTY(QString expandHelp READ expandHelp NOTIFY chipsChanged)
    Q_PROPERTY(corvanel::SpeakerChipsModel* chips READ chips CONSTANT)

public:
    using Summary = TranscriptPresentation::SpeakerSummary;
    using Presentation = std::shared_ptr<const TranscriptPresentation>;
    using Suggestions = std::function<std::vector<NameSuggestion>(const Summary&)>;
    using RenameSpeaker = std::function<void(const Summary&, const std::string&)>;
    using NotYou = std::function<void(const Summary&)>;

    // The chips shown while the row is collapsed.
    static constexpr std::size_t collapsedChips = 7;

    explicit MeetingHeaderModel(QObject* parent = nullptr);

    // Its `createdAt` makes the date line and its `capture` tells a room recording.
    void setMeeting(const Meeting& meeting);
    void setPresentation(Presentation presentation);
    void setNameSuggestions(Suggestions suggestions);
    void setYourName(std::optional<std::string> name);
    void setOnRenameSpeaker(RenameSpeaker rename) { onRenameSpeaker_ = std::move(rename); }
    // Empty: the page takes no "This isn’t me".
    void setOnNotYou(NotYou notYou);
    // The page's way of filling the header from its reader: the presentation the reader shows, its names to
    // suggest and the user's name, each followed as it changes; renames and "This isn’t me" go to the
    // reader's edits with the meeting `meeting` gives at that moment.
    void follow(MeetingReader& reader, std::function<Meeting()> meeting);

    QString dateLine() const { return dateLine_; }
    bool canRenameSpeakers() const noexcept { return canRenameSpeakers_; }
    void setCanRenameSpeakers(bool can);
    bool showsAllSpeakers() const noexcept { return showsAllSpeakers_; }
    void setShowsAllSpeakers(bool shows);
    int speakerCount() const;
    bool showsExpandLink() const;
    QString expandLabel() const;
    QString expandHelp() const;
    SpeakerChipsModel* chips() noexcept { return &chips_; }

    // The outcomes of a chip's rename form, by the summary's id; a chip no longer shown is let be.
    Q_INVOKABLE void renameSpeaker(const QString& speakerID, const QString& name);
    Q_INVOKABLE void notYou(const QString& speakerID);

    // The date line: weekday, month, day, year, hour and minute in the locale's own form, in the time zone
    // `zoneID` names (empty: this computer's).
    static std::string dateLine(double createdAt, std::string_view localeID, std::string_view zoneID = {});

signals:
    void dateLineChanged();
    void chipsChanged();

private:
    void updateChips();

    std::optional<Meeting> meeting_;
    QString dateLine_;
    Presentation presentation_;
    Suggestions nameSuggestions_;
    std::optional<std::string> yourName_;
    RenameSpeaker onRenameSpeaker_;
    NotYou onNotYou_;
    bool canRenameSpeakers_ = false;
    bool showsAllSpeakers_ = false;
    SpeakerChipsModel chips_;

    // What the header's own properties last told.
    struct Shown {
        bool canRename = false, showsAll = false;
        int count = 0;
        QString label, help;
        bool operator==(const Shown&) const = default;
    } shown_;
};

} // namespace corvanel
