#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Model/LineOwner.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/MeetingNameSuggestions.h"
#include "CorvanelCore/Model/NameSuggestion.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/SpeakerInfo.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Search/SearchQuery.h"
#include "CorvanelCore/Search/SearchText.h"
#include "CorvanelCore/Transcript/TranscriptText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvanel {

// The reading form of one transcript: its readable lines grouped into paragraphs, one summary per speaker,
// the speaking spans of the timeline, every line's display name and the maps that following playback and
// find need. Built once from a document and options and never changed afterwards, so any thread may read
// it; the one exception is the cache of search tokens, which copies share and which has a lock of its own.
// Another view of the transcript (other names, script or pauses) is another build.
struct TranscriptPresentation {
    // Texts for speakers without a name. The presentation never translates: the application passes these
    // already looked up in its own catalogue.
    struct DefaultNames {
        std::string you = "You";
        std::string others = "Others"; // system lines that carry no speaker
        std::string numberedSpeaker = "Speaker {number}";
        std::string namedYou = "{name} (You)";
        std::optional<std::string> yourName;

        static const DefaultNames& english();

        std::string numbered(std::string_view number) const;
        // How the user is shown on screen.
        std::string yourself() const;
        // How the user is written in exports: the bare name.
        std::string yourselfInExports() const;

        bool operator==(const DefaultNames&) const = default;
    };

    struct Options {
        std::optional<TranscriptText::ChineseScript> chineseScript;
        DefaultNames defaultNames;
        bool isRoomRecording = false;
        std::vector<Meeting::Pause> pauses; // on the lines' time axis

        bool operator==(const Options&) const = default;
    };

    struct Segment {
        UUID id;          // the line's
        std::string text; // as shown in the paragraph, with its separator or ending
        double start = 0;
        double end = 0;

        bool operator==(const Segment&) const = default;
    };

    struct Paragraph {
        UUID id; // its first line's
        std::string speakerKey;
        std::string name;
        std::optional<std::int64_t> colorIndex;
        AudioSource source = AudioSource::microphone;
        std::vector<Segment> segments;
        bool continuesSpeaker = false;
        bool isUnattributed = false;
        std::optional<Meeting::Pause> pauseBefore; // the pauses just before it, summed
        bool isBrief = false;

        double start() const;
        double end() const;
        std::string text() const;

        bool operator==(const Paragraph&) const = default;
    };

    struct SpeakerSummary {
        std::string id; // the speaker key
        std::string name;
        std::optional<std::int64_t> colorIndex;
        std::vector<SpeakerID> speakerIDs; // ascending
        bool includesMicrophone = false;
        double speakingTime = 0;
        double share = 0;
        bool isRecognized = false;
        bool isNamed = false;
        std::optional<std::string> namingApp;
        bool isFromCalendar = false;

        // What to offer when this speaker is renamed: the voices it sounds like, then the invitees, then
        // the names in the meeting. The user is offered nothing.
        std::vector<NameSuggestion> nameSuggestions(const MeetingNameSuggestions& from) const;

        bool operator==(const SpeakerSummary&) const = default;
    };

    struct Span {
        std::string speakerKey;
        double start = 0;
        double end = 0;

        bool operator==(const Span&) const = default;
    };

    // The people heard in a meeting: the named ones, longest speaking first, and how many more spoke at
    // length without a name.
    struct Participants {
        std::vector<std::string> names;
        std::int64_t unnamed = 0;

        bool operator==(const Participants&) const = default;
    };

    // The display names and speaker keys of one transcript. Lines are grouped by key, not by id, so that
    // voices carrying one name (folded for case, diacritics and width) read, count and export as one person.
    class Naming {
    public:
        struct Label {
            std::string name;
            std::string key;
        };

        Naming(TranscriptDocument document, DefaultNames defaults);

        const TranscriptDocument& document() const noexcept { return document_; }
        const DefaultNames& defaults() const noexcept { return defaults_; }
        const std::string& youKey() const noexcept { return youKey_; }
        const std::string& othersKey() const noexcept { return othersKey_; }

        // The stored name, unless it is blank or only the machine's own default for the id.
        std::optional<std::string> explicitName(const SpeakerID& id) const;
        std::string displayName(const SpeakerID& id) const;
        // The key of a line's speaker and the name that goes with it; speakerless lines belong to the
        // others (system) or to the user (microphone).
        Label label(const Utterance& line) const;
        std::string key(const Utterance& line) const { return label(line).key; }

        // "name:" and the folded display name.
        static std::string keyOf(std::string_view displayName);

    private:
        TranscriptDocument document_;
        DefaultNames defaults_;
        std::unordered_map<SpeakerID, Label> resolved_;
        std::string youKey_;
        std::string othersKey_;
    };

    // The search tokens of the lines, filled by find as it goes and shared by every copy of a presentation.
    // The lock is held for one lookup or one insertion only; tokens are computed outside it.
    class LineTokens {
    public:
        std::optional<std::vector<SearchText::Token>> lookup(std::size_t line) const;
        void insert(std::size_t line, std::vector<SearchText::Token> tokens);

    private:
        mutable std::mutex cut_;
        std::unordered_map<std::size_t, std::vector<SearchText::Token>> tokens_;
    };

    // The paragraph that comes before the lines being grouped, for grouping lines that arrive later.
    struct PreviousParagraph {
        std::string speakerKey;
        double start = 0; // of its first line
    };

    UUID id;
    TranscriptDocument document;
    Options options;
    std::vector<Utterance> utterances;
    std::vector<Paragraph> paragraphs;
    std::vector<SpeakerSummary> speakers;
    std::vector<Span> spans;
    double duration = 0;
    std::unordered_map<UUID, std::size_t> paragraphIndexByUtterance;
    std::unordered_map<UUID, std::size_t> readingOrder;
    std::vector<double> utteranceStarts;
    std::unordered_map<UUID, std::string> names;
    std::map<std::string, SpeakerSummary> summaryByKey;
    std::string yourKey;
    std::shared_ptr<LineTokens> lineTokens;

    TranscriptPresentation(const TranscriptDocument& document, const Options& options);
    // The same build on a background thread, off the caller's.
    static std::future<TranscriptPresentation> build(TranscriptDocument document, Options options);

    std::optional<UUID> utteranceID(double at) const;
    std::optional<UUID> line(double at, const std::optional<UUID>& keeping) const;
    std::optional<std::size_t> paragraphIndex(const UUID& containing) const;
    std::optional<std::size_t> readingPosition(const UUID& of) const;
    // The line ids of paragraphs first to last, widened to whole speaker turns.
    std::vector<UUID> linesUnderName(std::size_t first, std::size_t last) const;

    const SpeakerSummary* speaker(const std::string& forKey) const;
    // The timeline cut into equal buckets, each given to the key that speaks most in it.
    std::vector<Span> timelineBands(std::int64_t buckets, double duration) const;

    // ---- Speaker queries ----

    Participants participants() const;
    // The voice a typed name stands for, or the name itself ("You" in any form stays a name).
    LineOwner owner(std::string_view named) const;
    // The speakers of a transcript known only by its speakers map and the ids of its lines, as the command
    // line lists them without reading the lines.
    struct Voices {
        std::vector<SpeakerSummary> speakers;
        std::map<std::string, SpeakerSummary> summaries;   // by speaker key
        std::map<std::optional<SpeakerID>, std::string> keys; // absent: lines without a speaker
        std::string yourKey;
        std::string yourselfInExports;

        // Absent when the user's own speaker carries a name of its own, or when two ids share a key under
        // two different names: the list could not say who is who without the lines.
        static std::optional<Voices> make(const std::vector<std::optional<SpeakerID>>& heard,
                                          const std::map<std::string, SpeakerInfo>& names, const Options& options);

        std::string exportName(const SpeakerSummary& of) const;
        // Absent for a speaker that was not among those heard.
        std::optional<std::string> exportName(const std::optional<SpeakerID>& ofLineBy) const;
    };

    // ---- Readable lines ----

    // Final lines, cleaned, without the microphone's echoes of the other side or isolated stock phrases,
    // with short gaps in the system track's speakers filled; in reading order.
    static std::vector<Utterance> readableUtterances(const TranscriptDocument& of);
    static std::vector<Utterance> dropIsolatedStockPhrases(const std::vector<Utterance>& lines);
    static std::vector<Utterance> fillSpeakerGaps(const std::vector<Utterance>& lines);

    // ---- Summaries and spans ----

    static std::vector<SpeakerSummary> speakerSummaries(const std::vector<Utterance>& lines, const Naming& naming);
    static std::vector<Span> speakingSpans(const std::vector<Utterance>& lines, const Naming& naming);

    // ---- Paragraphs ----

    static std::vector<Paragraph> groupParagraphs(const std::vector<Utterance>& lines, const Naming& naming,
                                                  const std::map<std::string, SpeakerSummary>& summaryByKey,
                                                  bool isRoomRecording, const std::vector<Meeting::Pause>& pauses,
                                                  const std::optional<PreviousParagraph>& previous, double largestGap);
    static std::vector<Segment> makeSegments(const std::vector<const Utterance*>& lines);
    static std::string stripTrailingCommas(std::string_view text);
    static bool isBriefLine(const std::vector<Segment>& segments);
    static std::size_t paragraphCharacterLimit(std::string_view text);

    // ---- Exports and caption cues ----

    // One subtitle cue: a short timed piece of one speaker's speech.
    struct CaptionCue {
        std::string speaker;
        std::string text;
        double start = 0;
        double end = 0;

        bool operator==(const CaptionCue&) const = default;
    };

    // The cue being gathered while the lines are walked.
    struct Pending {
        std::string speakerKey;
        std::string speaker;
        std::vector<std::string> texts; // one per line
        double start = 0;
        double end = 0;
        std::size_t characterCount = 0; // user-perceived characters of `texts`, the joining blanks not counted
        bool isWide = false;            // some piece holds a CJK character
    };

    // The text that stands for a recorded pause ("Paused for 5 minutes"); the application translates it.
    using PauseLabel = std::function<std::string(const Meeting::Pause&)>;

    // A closed range of seconds on the recording's timeline.
    struct TimeRange {
        double from = 0;
        double to = 0;
    };

    // The speaker name written in exports: the user by the bare name (or "You"), anyone else as shown.
    std::string exportName(const SpeakerSummary& of) const;
    std::string exportName(const Paragraph& of) const;

    // Whole texts, one per format; an empty `pauseLabel` writes no pause lines, `during` keeps only the
    // paragraphs that overlap it.
    std::string markdown(const std::string& title, const std::optional<std::string>& details,
                         const PauseLabel& pauseLabel, const std::optional<TimeRange>& during) const;
    std::string plainText(const std::string& title, const std::optional<std::string>& details,
                          const PauseLabel& pauseLabel) const;
    std::string subRip() const;
    std::string webVTT() const;
    // Lines of one speaker joined while they follow closely, stay within 7 s and are short enough to read.
    std::vector<CaptionCue> captionCues() const;
    static CaptionCue flushPendingCue(const Pending& pending);
    // "hh:mm:ss" and milliseconds after the separator; negative times read as 0.
    static std::string captionTimecode(double seconds, std::string_view separator);
    // The selected part of paragraphs from..to as timed plain-text lines; offsets count UTF-16 code units
    // of each paragraph's text, as the reader's text view does.
    std::string plainText(std::int64_t from, std::int64_t fromOffset, std::int64_t to, std::int64_t toOffset) const;

    // ---- Live paragraphs ----

    // The paragraphs with caption lines that arrived during the recording laid out after them, with the
    // live voices added; only the paragraphs from the one the new lines reach back to are rebuilt. (A
    // function cannot share the name of the `paragraphs` field.)
    std::vector<Paragraph> paragraphsAppending(const std::vector<Utterance>& lines,
                                               const std::map<SpeakerID, SpeakerInfo>& speakers) const;

    // ---- Find ----

    struct FindResult {
        SearchQuery query;        // as run: `findsPartsApart` is set when the parts-apart retry made it
        std::vector<UUID> lines;  // in reading order
        std::set<UUID> paragraphIDs;

        bool operator==(const FindResult&) const = default;
    };

    // Asked at the checkpoints of a long find (every 64th line); true stops it. An empty function never
    // stops it.
    using CancellationCheck = std::function<bool()>;

    // The ids of the lines whose text or speaker name matches, in the order of `utterances`; absent only
    // when the check stopped it.
    std::optional<std::vector<UUID>> matchingLines(const std::vector<SearchQuery::Term>& terms, bool partsApart,
                                                   const CancellationCheck& stopsWhenCancelled = {}) const;
    std::optional<FindResult> runFind(const SearchQuery& query, const CancellationCheck& stopsWhenCancelled = {}) const;
    // The find bar's find, never stopped: a result with no lines when nothing matches.
    FindResult findResult(const SearchQuery& query) const;
    // The find a search hit hands to a meeting page, on a background thread; absent when stopped.
    static std::future<std::optional<FindResult>> find(std::string text,
                                                       std::shared_ptr<const TranscriptPresentation> in,
                                                       std::stop_token stopToken);
    // The lines that match, retried with parts apart allowed when a query of several terms finds none.
    std::pair<SearchQuery, std::vector<UUID>> find(const SearchQuery& query) const;
    std::vector<UUID> utteranceIDs(std::string_view matching) const;
    std::vector<UUID> utteranceIDs(const SearchQuery& matching) const;
    // Reading order of two line ids; ids that are no line of a paragraph come last.
    bool readsBefore(const UUID& a, const UUID& b) const;
};

} // namespace corvanel
