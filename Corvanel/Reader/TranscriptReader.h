#pragma once

#include <QColor>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include "Corvanel/Library/TranscriptFindModel.h"
#include "Corvanel/Meeting/MeetingReader.h"
#include "Corvanel/Playback/PlaybackController.h"
#include "Corvanel/Reader/PlaybackCursor.h"
#include "Corvanel/Reader/ReaderParagraphModel.h"
#include "Corvanel/Reader/ReaderSelection.h"
#include "Corvanel/Reader/ReadingPlace.h"
#include "Corvanel/Views/Shared/Theme.h"

#ifndef Q_MOC_RUN
#include "Corvanel/Live/LivePlace.h"
#include "Corvanel/Reader/OwnScrolls.h"
#include "Corvanel/Reader/RenameAction.h"
#include "CorvanelCore/Foundation/MainQueue.h"
#include "CorvanelCore/Transcript/TranscriptFindState.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#endif

namespace corvanel {

// The rules of the reading view of one meeting's transcript (TranscriptReader.qml): its rows and what
// each row is given (the playing line, find marks, speaker actions), its play links, the reading place it
// keeps for the meeting page, and following playback: it keeps the spoken paragraph in view while
// playing and stops as soon as the user scrolls, telling its own scrolls, resizes and late row heights
// from the user's by the scroll view's phase and geometry. It scrolls only by asking its view
// (`jumpRequested`, `springRequested`); the view reports back its phase, geometry and visible rows.
//
// Time comes from an injectable clock and the deferred step of a far scroll from a main queue, so tests
// drive both. Main thread.
class TranscriptReader : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(TranscriptReaderModel)
    // The meeting page's reader model: the presentation, the player and the find come from it.
    Q_PROPERTY(corvanel::MeetingReader* reader READ reader WRITE setReader NOTIFY readerChanged)
    Q_PROPERTY(corvanel::PlaybackController* playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(corvanel::TranscriptFindModel* find READ find WRITE setFind NOTIFY findChanged)
    Q_PROPERTY(corvanel::ReadingPlace* readingPlace READ readingPlace WRITE setReadingPlace NOTIFY readingPlaceChanged)
    Q_PROPERTY(corvanel::ReaderParagraphModel* paragraphs READ paragraphs CONSTANT)
    Q_PROPERTY(corvanel::ReaderSelection* selection READ selection CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY presentationChanged)
    Q_PROPERTY(int currentParagraphIndex READ currentParagraphIndexValue NOTIFY currentParagraphIndexChanged)
    Q_PROPERTY(bool animatesCurrentChange READ animatesCurrentChange NOTIFY currentParagraphIndexChanged)
    Q_PROPERTY(bool followsPlayback READ followsPlayback NOTIFY followsPlaybackChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    // Playing, following and in the standard contrast: the rows set the playing paragraph off.
    Q_PROPERTY(bool isFocusing READ isFocusing NOTIFY isFocusingChanged)
    Q_PROPERTY(bool showsFollowAlong READ showsFollowAlong NOTIFY showsFollowAlongChanged)
    Q_PROPERTY(bool increasedContrast READ increasedContrast WRITE setIncreasedContrast NOTIFY increasedContrastChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool canRenameSpeakers READ canRenameSpeakers WRITE setCanRenameSpeakers NOTIFY renamingChanged)
    Q_PROPERTY(bool isRoomRecording READ isRoomRecording WRITE setIsRoomRecording NOTIFY renamingChanged)
    // A text, or undefined when the user has given no name.
    Q_PROPERTY(QVariant yourName READ yourNameValue WRITE setYourNameValue NOTIFY renamingChanged)
    // The page's handlers as functions, or undefined for none: renaming (speakerKey, name), not you
    // (speakerKey), correcting (line ids, name) and the names to suggest (speakerKey) → [names]; without
    // the last, the reader model's suggestions serve.
    Q_PROPERTY(QJSValue renameHandler READ renameHandler WRITE setRenameHandler NOTIFY renamingChanged)
    Q_PROPERTY(QJSValue notYouHandler READ notYouHandler WRITE setNotYouHandler NOTIFY renamingChanged)
    Q_PROPERTY(QJSValue correctHandler READ correctHandler WRITE setCorrectHandler NOTIFY renamingChanged)
    Q_PROPERTY(QJSValue suggestionsHandler READ suggestionsHandler WRITE setSuggestionsHandler NOTIFY renamingChanged)

public:
    using Summary = TranscriptPresentation::SpeakerSummary;
    using Clock = OwnScrolls::Clock;

    // What the page gives for speaker actions; an empty function is one not given.
    struct Handlers {
        std::function<void(const Summary&, const std::string&)> renameSpeaker;
        std::function<std::vector<NameSuggestion>(const Summary&)> nameSuggestions;
        std::function<void(const Summary&)> notYou;
        std::function<void(const std::vector<UUID>&, const std::string&)> correct;
    };
    struct RenameInputs {
        bool canRenameSpeakers = false;
        bool isRoomRecording = false;
        std::optional<std::string> yourName;
        Handlers handlers;
    };

    // A unit point of a row brought to the same fraction of the visible area.
    struct Anchor {
        double x = 0.5;
        double y = 0.5;
    };
    static constexpr Anchor currentAnchor{0.5, 0.35};
    static constexpr Anchor centre{0.5, 0.5};
    static constexpr double currentResponse = 0.45;
    static constexpr double findResponse = 0.3;
    // A target further than this from the middle row is jumped near first.
    static constexpr std::size_t springReach = 3;
    static constexpr std::chrono::milliseconds springDelay{16};
    static constexpr double revealLead = 0.05;

    explicit TranscriptReader(QObject* parent = nullptr);
    // For tests: the clock of own scrolls and the queue of the far scroll's second step.
    TranscriptReader(Clock now, MainQueue& queue, QObject* parent = nullptr);
    ~TranscriptReader() override;

    // The speaker actions of paragraph `index`, or none (Part of the frame's rules; pure).
    static std::optional<RenameAction> renameAction(const TranscriptPresentation& presentation, std::size_t index,
                                                    const RenameInputs& inputs);

    MeetingReader* reader() const { return reader_; }
    void setReader(MeetingReader* reader);
    PlaybackController* playback() const { return playback_; }
    void setPlayback(PlaybackController* playback);
    TranscriptFindModel* find() const { return find_; }
    void setFind(TranscriptFindModel* find);
    ReadingPlace* readingPlace() const { return readingPlace_; }
    void setReadingPlace(ReadingPlace* place);
    ReaderParagraphModel* paragraphs() { return &paragraphs_; }
    ReaderSelection* selection() { return &selection_; }
    const std::shared_ptr<const TranscriptPresentation>& presentation() const noexcept { return presentation_; }
    void setPresentation(std::shared_ptr<const TranscriptPresentation> presentation);

    bool isEmpty() const { return !presentation_ || presentation_->paragraphs.empty(); }
    const std::optional<UUID>& currentUtteranceID() const { return cursor_.currentUtteranceID(); }
    std::optional<std::size_t> currentParagraphIndex() const;
    int currentParagraphIndexValue() const;
    bool animatesCurrentChange() const { return cursor_.animatesChange(); }
    bool followsPlayback() const noexcept { return followsPlayback_; }
    bool isPlaying() const { return playback_ && playback_->isPlaying(); }
    bool isFocusing() const;
    bool showsFollowAlong() const { return !followsPlayback_ && isPlaying(); }
    bool increasedContrast() const noexcept { return increasedContrast_; }
    void setIncreasedContrast(bool increased);
    bool reduceMotion() const { return cursor_.reduceMotion(); }
    void setReduceMotion(bool reduce);

    bool canRenameSpeakers() const noexcept { return inputs_.canRenameSpeakers; }
    void setCanRenameSpeakers(bool can);
    bool isRoomRecording() const noexcept { return inputs_.isRoomRecording; }
    void setIsRoomRecording(bool room);
    QVariant yourNameValue() const;
    void setYourNameValue(const QVariant& name);
    void setHandlers(Handlers handlers);
    QJSValue renameHandler() const { return jsRename_; }
    void setRenameHandler(const QJSValue& function);
    QJSValue notYouHandler() const { return jsNotYou_; }
    void setNotYouHandler(const QJSValue& function);
    QJSValue correctHandler() const { return jsCorrect_; }
    void setCorrectHandler(const QJSValue& function);
    QJSValue suggestionsHandler() const { return jsSuggestions_; }
    void setSuggestionsHandler(const QJSValue& function);

    const OwnScrolls& ownScrolls() const noexcept { return ownScrolls_; }
    LivePlace lastPlace() const noexcept { return place_.value_or(LivePlace{}); }

    // The text of row `index` as the row shows it now: in `textColor`, find matches in yellow, and the
    // playing line by how far focus mode has come (`focus`, 0 to 1): marked in `playingMark` at 0, drawn in
    // `playingColor` at 1, and both on the way, as the focus colours spring (the caller blends the colours).
    // The row's own facts are passed so that the row's binding follows them.
    Q_INVOKABLE QVariant attributedText(int index, const QString& currentUtteranceID, double focus, bool hasQuery,
                                        const QString& selectedMatchID, const QColor& textColor,
                                        const QColor& playingColor, const QColor& playingMark) const;
    // Whether row `index` is given the find's query and its speaker's name matches it.
    Q_INVOKABLE bool nameMatches(int index, bool hasQuery) const;
    // The spring the view animates a scroll of `response` seconds with (damping fraction 1).
    Q_INVOKABLE corvanel::Spring spring(double response) const { return Spring{response, 1}; }
    // The lines of row `index` that a click can play from; none for an index out of range.
    Q_INVOKABLE QVariant sentences(int index) const;

    // The rows' links: a play link of one of this transcript's lines seeks to its start, plays and
    // follows; any other link is not the reader's (false) and goes nowhere.
    Q_INVOKABLE bool playFrom(const QString& link);
    // The rows at least half visible, as ids, in the order the list reports them.
    Q_INVOKABLE void visibleParagraphsChanged(const QStringList& ids);
    // The scroll view's phase (an OwnScrolls::Phase as a number).
    Q_INVOKABLE void scrollPhaseChanged(int phase);
    // The scroll view's geometry: `contentOffset` from the content's top edge, and its four insets.
    Q_INVOKABLE void scrollGeometryChanged(double contentHeight, double viewHeight, double contentOffset, double top,
                                           double left, double bottom, double right);
    // "Follow Along".
    Q_INVOKABLE void followAlong();
    // The view is on screen: the selected find match is shown, once, right after.
    Q_INVOKABLE void shown();
    // The row's speaker actions, from the row's rename form.
    Q_INVOKABLE void renameSpeaker(int index, const QString& name);
    Q_INVOKABLE void correctSpeaker(int index, const QString& name);
    Q_INVOKABLE void notYou(int index);

    // The one way the reader scrolls: to paragraph `index` at `anchor`, at once without a response, else
    // with a spring of that response (a far target is jumped near first).
    void scrollToParagraph(std::size_t index, std::optional<double> response, Anchor anchor);
    void scrollToCurrent();
    void revealFindMatch(bool animated);

signals:
    void readerChanged();
    void playbackChanged();
    void findChanged();
    void readingPlaceChanged();
    void presentationChanged();
    void currentParagraphIndexChanged();
    void followsPlaybackChanged();
    void isPlayingChanged();
    void isFocusingChanged();
    void showsFollowAlongChanged();
    void increasedContrastChanged();
    void reduceMotionChanged();
    void renamingChanged();
    // Asks the view to scroll: at once, or with a spring of `response` seconds, damping fraction 1.
    void jumpRequested(int index, double anchorX, double anchorY);
    void springRequested(int index, double response, double anchorX, double anchorY);

private:
    void takeReaderPresentation();
    void currentChanged();
    void playingChanged();
    void revealRequested();
    void findStateChanged();
    void updateRenameActions();
    void setFollowsPlayback(bool follows);
    // Emits what the followed facts derive when any of them changed.
    template <class Change> void changeFollowing(Change&& change);
    const RenameAction* actionOf(int index) const { return paragraphs_.renameAction(index); }
    Handlers handlers() const;

    Clock now_;
    std::unique_ptr<MainQueue> ownQueue_;
    MainQueue* queue_ = nullptr;
    std::shared_ptr<TranscriptReader*> alive_ = std::make_shared<TranscriptReader*>(this);

    QPointer<MeetingReader> reader_;
    QPointer<PlaybackController> playback_;
    QPointer<TranscriptFindModel> find_;
    QPointer<ReadingPlace> readingPlace_;
    ReaderParagraphModel paragraphs_;
    ReaderSelection selection_;
    PlaybackCursor cursor_;
    std::shared_ptr<const TranscriptPresentation> presentation_;
    std::optional<std::size_t> currentIndex_;

    bool followsPlayback_ = true;
    bool increasedContrast_ = false;
    struct Told {
        bool follows = true;
        bool playing = false;
        bool focusing = false;
        bool shows = false;
    } told_;
    OwnScrolls ownScrolls_;
    std::optional<LivePlace> place_;
    std::optional<TranscriptFindState::Reveal> reveal_;
    bool shown_ = false;

    RenameInputs inputs_;
    Handlers given_;
    QJSValue jsRename_, jsNotYou_, jsCorrect_, jsSuggestions_;
};

} // namespace corvanel
