#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/FileStamp.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Library/LibraryFileWriter.h"
#include "CorvanelCore/Library/LibraryImport.h"
#include "CorvanelCore/Library/LibraryScan.h"
#include "CorvanelCore/Library/MeetingLibrarySnapshot.h"
#include "CorvanelCore/Library/NamingPassLibrary.h"
#include "CorvanelCore/Library/RecordingAudioAvailability.h"
#include "CorvanelCore/Model/AudioSource.h"
#include "CorvanelCore/Model/LineOwner.h"
#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/MeetingNameSuggestions.h"
#include "CorvanelCore/Model/NameSuggestion.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/TranscriptHeader.h"
#include "CorvanelCore/Search/IndexedMeeting.h"
#include "CorvanelCore/Search/SearchIndexing.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelCore/Speakers/Voiceprint.h"
#include "CorvanelCore/Transcript/Vocabulary.h"
#include "Platform/Text/LanguageIdentifier.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvanel {

// The one way the application reads and writes the library folder: one "<UUID>.meeting" folder per
// meeting plus the library-wide files at the top.
//
// An actor: every public operation holds `mutex_` from start to end, so a read-change-write never
// interleaves with another operation of the same store. The reads of one file of a meeting are the
// exception (`meeting`, `transcript`, `transcriptHeader`, `speakerActivity`, `voiceprints`): each write
// replaces a file in one step, so a file held open is one whole version of it, and these read and decode
// it beside the other operations, answering the file as it stood at some moment of the call. They take
// the lock only to look at what it guards (the caches) and to keep what they decoded, which they keep
// only when no write of the store came between the look and the keeping; one that finds nothing in a
// staged folder looks again once a landing that moved it is over. `hasOriginalAudio` goes beside the
// others too: the track folders change under the compactor's lock (RecordingCompactor), not this one.
// Operations call each other only through the private helpers below, which expect the lock to be held.
// Failures reach the caller as the platform reported them (FileError, DecodingError, EncodingError), and
// the store retries nothing. Only where an operation answers without a file it could not read (those that
// never throw, and what a pass can do without) does it log that failure, with "library: " before it, so a
// damaged file shows in the log.
//
// Each group of operations lives in its own MeetingStore<Group>.cpp, with the private helpers only it
// uses; this file declares them all.
class MeetingStore {
public:
    using LibraryValidationError = corvanel::LibraryValidationError;

    // Every meeting the library holds on this machine, readable or not.
    struct MeetingsOnDisk {
        std::vector<Meeting> meetings;
        std::unordered_set<UUID> folders;
    };

    // "<Application Support>/Corvanel/Library".
    static std::filesystem::path defaultRootDirectory();

    // Touches no file: the root is made when an operation first needs it. `writer` puts every file on
    // disk; the application leaves it to the atomic writer.
    explicit MeetingStore(std::optional<std::filesystem::path> rootDirectory = std::nullopt,
                          std::shared_ptr<LibraryFileWriter> writer = nullptr);
    // Stops the indexing worker and waits for it.
    ~MeetingStore();
    MeetingStore(const MeetingStore&) = delete;
    MeetingStore& operator=(const MeetingStore&) = delete;

    // --- The store, its paths and the helpers every group writes through (MeetingStore.cpp). None of the
    // paths touches the file system.
    const std::filesystem::path& rootDirectory() const noexcept { return rootDirectory_; }
    std::filesystem::path directory(const Meeting& meeting) const { return directory(meeting.id); }
    std::filesystem::path directory(const UUID& id) const;
    std::filesystem::path audioDirectory(const Meeting& meeting) const;
    // Creates the root and any missing parents, private to the user; an existing folder is no error.
    std::filesystem::path ensureRootDirectory();

    // --- Write batches (MeetingStoreWriteBatch.cpp). While a thread holds one open, the writes it makes
    // through the store reach the device together when the batch lands, which costs far less than a
    // flush or two for every file. A meeting folder such a write would create is made in a staging
    // folder beside the meeting folders ("<root>/.meetings-staging/<UUID>.meeting"), where the listing
    // and every reader outside the store never look, so the meeting joins the library only as a whole,
    // when the batch lands; until then every operation of the store finds it there, and the search
    // index leaves it out. A write over a file that exists is still flushed before it replaces that
    // file, so a crash leaves the old file or the whole new one; only its folder's flush waits for the
    // landing, once per folder. A crash before the landing leaves staged folders only, removed when the
    // next batch opens; the writes of other threads meanwhile go as they always do.
    class WriteBatch {
    public:
        // Opens the store's batch for this thread. A batch of this thread that is open already takes this
        // one in, and lands with its own; while another thread holds one, this one batches nothing.
        explicit WriteBatch(MeetingStore& store);
        // Lands what `land` has not, logging a failure.
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;
        // Flushes what the batch wrote, moves its new meetings into the library, flushes the root and the
        // folders written into, and closes the batch. Throws FileError, with the batch closed all the
        // same: a meeting that was not moved in is not in the library (nor anywhere), and every other
        // write of the batch stays as written.
        void land();
        // After a landing that failed: the meetings it made that are not in the library.
        const std::vector<UUID>& leftOut() const noexcept { return leftOut_; }

    private:
        MeetingStore* store_; // null once landed, or when the batch is another's
        std::vector<UUID> leftOut_;
    };
    // The steps of a landing, each told to the seam below before it touches `path`: a flush of a file or
    // a folder, or the move of a staged meeting folder to its place in the root.
    enum class LandingStep { flushingFile, flushingFolder, movingIn };
    // Seam for tests: runs before every step of every landing, on the landing thread with the store's
    // lock held; it may throw to make the step fail, or copy the folder to see what a crash would leave.
    void setLandingSeam(std::function<void(LandingStep step, const std::filesystem::path& path)> seam);

    // --- Meeting records (MeetingStoreMeetings.cpp).
    // Makes the meeting's folder and writes its meeting.json; a folder made here is removed again when
    // the write fails, one that existed before never is.
    void create(const Meeting& meeting);
    // Writes meeting.json of an existing folder and marks the meeting for indexing.
    void save(const Meeting& meeting);
    // Reads meeting.json as stored; a file holding another meeting's id is a corrupt file.
    Meeting meeting(const UUID& id);
    // The meeting of a folder that passes the library's checks, as the listing hands it out (a cut-short
    // recording waits for its final pass). A missing folder is FileError::noSuchFile; a folder that fails
    // the checks throws its MeetingLibraryIssue.
    Meeting libraryMeeting(const UUID& id);
    // Applies `change` to a copy of the stored meeting and writes it only when it differs; returns whether
    // it wrote. `change` runs inside the operation and must not call the store.
    bool update(const UUID& id, const std::function<void(Meeting&)>& change);
    void rename(const UUID& id, const std::string& to);
    // Replaces the title only while it is still exactly `expected`; records it as the automatic title.
    bool replaceAutomaticTitle(const UUID& of, const std::string& expected, const std::string& with,
                               const std::optional<Meeting::Origin>& origin = std::nullopt);
    // Copies what recording and processing decide: duration, state, track offsets, playback fields and
    // capture, and the pauses and warnings when `meeting` has them.
    void saveProcessingState(const Meeting& meeting);
    bool recordEvent(const std::optional<Meeting::Event>& event, const UUID& of);
    // Adds an application seen during the recording, once per app; never sets the first origin.
    bool recordLaterOrigin(const Meeting::Origin& origin, const UUID& of);
    // Negative (and NaN) offsets are stored as 0.
    void saveTrackStartOffsets(double microphone, double system, const UUID& meetingID);
    // Moves the meeting to Recently Deleted at `at`, or restores it when `at` is absent.
    void setDeleted(const UUID& id, const std::optional<Date>& at);
    // Compare and set: writes `meeting` only while the stored one is `ifCurrentIs` (absent: no readable
    // meeting); false when it is not. Applying an equal meeting succeeds without writing.
    bool replace(const Meeting& meeting, const std::optional<Meeting>& ifCurrentIs);
    // Removes the meeting's folder for good (a missing folder is FileError::noSuchFile and changes
    // nothing), forgets its cached files, has the worker take it out of the index and removes the
    // samples remembered voices took from it.
    void deleteMeeting(const Meeting& meeting);

    // --- Listing the library (MeetingStoreListing.cpp). Cut-short recordings come back settled.
    // Also hands the meetings to the search bookkeeping, to be compared with the index.
    MeetingLibrarySnapshot librarySnapshot();
    // Empty when the root cannot be made or listed.
    std::vector<Meeting> allMeetings();
    // The readable meetings and the identifier of every meeting folder, also of those that fail.
    MeetingsOnDisk meetingsOnDisk();

    // --- Transcripts (MeetingStoreTranscripts.cpp).
    // "<UUID>.meeting/transcript.json"; touches no file.
    std::filesystem::path transcriptURL(const UUID& meetingID) const;
    // Writes transcript.json into the meeting's existing folder and marks the meeting for indexing.
    void save(const TranscriptDocument& document, const UUID& meetingID);
    // Absent when there is no transcript or it cannot be read or decoded; never throws. Not cached.
    std::optional<TranscriptDocument> transcript(const UUID& meetingID);
    // Absent when there is no transcript or its header cannot be read; never throws. Decoded once per
    // file stamp, and readable from a file whose lines are damaged.
    std::optional<TranscriptHeader> transcriptHeader(const UUID& meetingID);
    // Compare and set: writes `document` only while the file holds `ifCurrentIs` (absent: no file) and
    // returns false when it does not. A file that cannot be read or decoded is an error, not "no file".
    bool replaceTranscript(const TranscriptDocument& document, const UUID& meetingID,
                           const std::optional<TranscriptDocument>& ifCurrentIs);
    // As replaceTranscript, for a caller that encoded the document ahead, off this thread: `bytes` must be
    // `document.encoded()`, and are written as they are.
    bool replaceEncodedTranscript(const TranscriptDocument& document, std::string_view bytes, const UUID& meetingID,
                                  const std::optional<TranscriptDocument>& ifCurrentIs);
    // A transcript.json's bytes written and flushed to the device ahead, off the store's lock, in the
    // library's staging folder, so that their write only renames the file into place. The file is removed
    // when this goes without having been used; one left by a crash is removed by the first staging of
    // the store's next run, and is never read as a transcript.
    class StagedTranscript {
    public:
        StagedTranscript() = default;
        StagedTranscript(StagedTranscript&& other) noexcept;
        StagedTranscript& operator=(StagedTranscript&& other) noexcept;
        ~StagedTranscript();
        // Whether a file is staged and not yet used.
        bool holdsFile() const { return !path_.empty(); }
        // The flush stageTranscript left to its caller. Throws FileError; the file stays staged, and
        // unused by a write until a flush succeeds. Safe on any thread, without the store's lock.
        void flush();

    private:
        friend class MeetingStore;
        StagedTranscript(std::filesystem::path path, bool flushed) : path_(std::move(path)), flushed_(flushed) {}
        void remove() noexcept;
        std::filesystem::path path_;
        bool flushed_ = false;
    };
    // Safe on any thread, without the lock. Throws FileError. With `flushes` false the file's write-back is
    // only started, for a caller that flushes it elsewhere (the flush mostly waits on the device): a write
    // never renames a file into place before its bytes are on the device, and writes them the ordinary way
    // instead.
    StagedTranscript stageTranscript(std::string_view bytes, bool flushes = true);
    // As replaceEncodedTranscript, with `staged` holding `bytes` as stageTranscript wrote them: a write
    // renames it into place and uses it up; a staged file that cannot be renamed leaves the write to
    // the ordinary way, which reports its error as that would.
    bool replaceEncodedTranscript(const TranscriptDocument& document, std::string_view bytes, const UUID& meetingID,
                                  const std::optional<TranscriptDocument>& ifCurrentIs, StagedTranscript& staged);
    // The first transcript of a meeting that has none: `staged`, flushed, of `size` bytes whose header is
    // `header`, renamed into place. False, with nothing written, when the meeting has a transcript.json
    // (whatever it holds) or the file cannot be renamed: the caller then writes the ordinary way.
    bool placeFirstTranscript(const TranscriptHeader& header, std::size_t size, const UUID& meetingID,
                              StagedTranscript& staged);
    // The transcript's generation, made and stored when it has none; an enhanced meeting without a
    // playback generation takes the new one too. Absent when the meeting has no transcript.json.
    std::optional<UUID> assignGenerationIfMissing(const UUID& to);

    // --- Speaking activity and voiceprints of a meeting (MeetingStoreSpeakers.cpp), and the remembered
    // voices (MeetingStoreVoices.cpp). Each file is decoded once per file stamp; the files hold voices of
    // people and are written private to the user.

    // voices.json: the remembered voices, in list order.
    struct RememberedVoicesFile {
        std::int64_t version = 1;
        std::vector<RememberedVoice> voices;

        JsonValue json() const;
        static RememberedVoicesFile fromJson(const JsonValue& value);
    };

    // "<UUID>.meeting/speaker-activity.json"; touches no file.
    std::filesystem::path speakerActivityURL(const UUID& meetingID) const;
    // Absent when there is no file or it cannot be read or decoded; never throws. Presentation tiles, bots
    // and stray lines taken for names are left out of what it gives.
    std::optional<SpeakerActivity> speakerActivity(const Meeting& meeting);
    // Into the meeting's existing folder. Throws EncodingError or FileError.
    void saveSpeakerActivity(const SpeakerActivity& activity, const Meeting& meeting);
    // Empty when there is no file or it cannot be read or decoded; never throws.
    VoiceprintMap voiceprints(const Meeting& meeting);
    // An empty map removes the file. Throws EncodingError or FileError.
    void saveVoiceprints(const VoiceprintMap& voiceprints, const Meeting& meeting);

    // --- Remembered voices (MeetingStoreVoices.cpp).
    // Empty when there is no voices.json; throws FileError or DecodingError when it cannot be read.
    std::vector<RememberedVoice> readRememberedVoices();
    // Empty in place of any failure.
    std::vector<RememberedVoice> rememberedVoices();
    // Writes the voices worth keeping, or removes voices.json when none is. Refuses, with the read's
    // error, to write over a voices.json that cannot be read or decoded: a damaged one is replaced only
    // by `repairRememberedVoices`, which keeps a copy.
    void replaceRememberedVoices(const std::vector<RememberedVoice>& voices);
    // Compare and set: writes `voices` only while voices.json holds `ifCurrentIs`; returns whether it now
    // holds `voices`.
    bool replaceRememberedVoices(const std::vector<RememberedVoice>& voices,
                                 const std::vector<RememberedVoice>& ifCurrentIs);
    // When voices.json does not decode: keeps its bytes as "voices.damaged.json" (only the latest damaged
    // copy), writes `with` and returns true. False, writing nothing, when it reads.
    bool repairRememberedVoices(const std::vector<RememberedVoice>& with);
    // Forgets the samples of one voice (and the user's own names, for the user's voice).
    void forgetVoice(const UUID& id);
    void forgetAllVoices();
    // The user's own name as stored, absent while it is still "You"; never throws.
    std::optional<std::string> chosenName();
    // The names the user goes by in meeting applications; never throws.
    std::vector<std::string> yourNamesInMeetingApps();
    // Adds a name the user goes by; false when it is blank, "You", somebody else's or already known.
    bool learnYourName(const std::string& name);
    // Sets the user's own name; a blank name or "You" sets it back to "You".
    void nameYourself(const std::string& name);

    // --- The custom vocabulary (MeetingStoreVocabulary.cpp). vocabulary.json has no cache: every read
    // decodes the file.

    // vocabulary.json: the user's words, in the order they were added.
    struct VocabularyFile {
        std::int64_t version = 1;
        std::vector<Vocabulary::Word> words;

        JsonValue json() const;
        static VocabularyFile fromJson(const JsonValue& value);
    };

    // Empty in place of any failure.
    std::vector<Vocabulary::Word> vocabularyWords();
    // Empty when there is no vocabulary.json; throws FileError or DecodingError when it cannot be read.
    std::vector<Vocabulary::Word> readVocabularyWords();
    // Adds each text not yet known (as a word with single spaces, at most 40 characters) and returns the
    // words it added; writes nothing when it added none.
    std::vector<Vocabulary::Word> addVocabularyWords(const std::vector<std::string>& texts);
    // Removes every stored spelling of the word.
    void removeVocabularyWord(const std::string& text);
    // Writes the list, or removes vocabulary.json when it is empty. Like every edit it refuses, with the
    // read's error, to write over a vocabulary.json that cannot be read or decoded.
    void replaceVocabularyWords(const std::vector<Vocabulary::Word>& words);
    // Compare and set: writes `words` only while vocabulary.json holds `ifCurrentIs`; returns whether it
    // now holds `words`.
    bool replaceVocabularyWords(const std::vector<Vocabulary::Word>& words,
                                const std::vector<Vocabulary::Word>& ifCurrentIs);
    // When vocabulary.json does not decode: keeps its bytes as "vocabulary.damaged.json" (only the latest
    // damaged copy), writes `with` and returns true. False, writing nothing, when it reads or is missing.
    bool repairVocabularyWords(const std::vector<Vocabulary::Word>& with);
    // The custom words for transcribing the meeting; never throws.
    std::vector<std::string> vocabulary(const Meeting& meeting, const std::vector<std::string>& yourNames);

    // --- The language of recent transcripts (MeetingStoreLanguage.cpp).
    // The prevailing language of the newest finished transcripts (at most 2,000 characters of each of the
    // `meetings` newest, room recordings only when `inRooms`); absent when there is no text or the
    // recogniser cannot tell. Never throws.
    std::optional<platform::LanguageIdentifier> recentLanguage(std::int64_t meetings, bool inRooms);

    // --- Naming speakers and renaming them (MeetingStoreSpeakerOperations.cpp).
    using LineOwner = corvanel::LineOwner;
    using NameSuggestion = corvanel::NameSuggestion;
    using NamingOutcome = NamingPassLibrary::Outcome;

    // What renaming one speaker came to.
    enum class SpeakerRename {
        notFound, // no transcript, or no such speaker in it: nothing was written
        renamed,
        // The speaker is renamed, but its voice could not be remembered under the new name: voices.json
        // could not be read or written.
        voiceNotRemembered,
    };

    // Runs the naming pass over a final pass's transcript and saves it, then its voiceprints (an empty
    // map removes them), then the remembered voices when they changed. Throws only when the transcript
    // cannot be written; an unreadable voices.json is left as it is and reported in the outcome.
    NamingOutcome saveProcessingTranscript(const TranscriptDocument& document, const Meeting& meeting,
                                           const VoiceprintMap& voiceprints, bool recognizesVoices,
                                           const std::set<SpeakerID>& firmlyNamed);
    // Gives one speaker of one meeting a name; with `remembersVoice`, its voice is learned under it.
    // Throws when the transcript cannot be read, decoded or written: a damaged transcript is not "no
    // transcript".
    SpeakerRename renameSpeaker(const SpeakerID& speaker, const std::string& to, const Meeting& in,
                                bool remembersVoice);
    // Gives lines to another speaker or to the speaker of a typed name, recording each as a correction.
    // False, writing nothing, when there is no transcript or a line or the speaker is not in it. Throws
    // when the transcript cannot be read, decoded or written.
    bool correctLines(const std::vector<UUID>& lines, const LineOwner& to, const Meeting& in);
    // Renames a remembered person and every meeting whose speaker carried one of the person's names and
    // is the person by voice; returns those meetings in library order. A transcript whose header reads
    // but whose lines do not is logged and left as it is. Throws on every other read or write failure;
    // transcripts rewritten before it stay rewritten, and voices.json keeps the old name.
    std::vector<UUID> renameVoice(const UUID& id, const std::string& to, const std::optional<std::string>& formerName);
    // The names to offer when the user names a speaker of this meeting; never throws.
    MeetingNameSuggestions nameSuggestions(const Meeting& in);
    // The names to offer when the user renames a remembered person; never throws.
    std::vector<NameSuggestion> nameSuggestions(const RememberedVoice& for_);

    // --- Audio files of a meeting (MeetingStoreAudio.cpp). Only the meeting's `id` is used.
    // "<meeting folder>/playback.m4a"; touches no file.
    std::filesystem::path playbackURL(const Meeting& meeting) const;
    // The track's audio files in recording order; empty when the track folder does not exist. A track
    // folder missing because a compaction was cut short between its two moves is settled first.
    std::vector<std::filesystem::path> segmentURLs(const Meeting& meeting, AudioSource source);
    // The track's one "track.caf" when that is all the track holds.
    std::optional<std::filesystem::path> compactedTrackURL(const Meeting& meeting, AudioSource source);
    bool hasOriginalAudio(const Meeting& meeting);
    // Whether the playback file is all that is left to play: every track with files is compacted and the
    // playback file opens with at least one frame.
    bool keepsPlayback(const Meeting& meeting);
    // Opens every file of both tracks; a file that does not open fails the operation.
    RecordingAudioAvailability recordingAudioAvailability(const Meeting& meeting, std::stop_token stopToken = {});
    // Makes the track folder and answers where its "track.caf" goes.
    std::filesystem::path trackDestination(const Meeting& meeting, AudioSource source);
    // At launch: settles every compaction a quit or crash cut short, where its lock is free.
    void recoverInterruptedCompactions();
    // At launch: removes the ".playback-*.m4a" files of exports that never finished.
    void removeUnfinishedPlayback();

    // --- Importing another library (MeetingStoreImport.cpp). An import holds the store for its whole run.
    // Reads the chosen folder and writes nothing; throws FileError or MeetingLibraryImportError.
    MeetingLibraryImportPreview previewImport(const std::filesystem::path& from);
    // Copies the previewed meetings that are still as previewed; `progress` runs on this thread.
    MeetingLibraryImportResult importLibrary(const MeetingLibraryImportPreview& preview,
                                             const std::function<void(std::int64_t, std::int64_t)>& progress,
                                             std::stop_token stop = {});
    // At launch: removes the staging folder of an import that was cut short.
    void recoverInterruptedImport();
    // Seam for tests: the import's free-space query and its file-system faults.
    void setImportSeams(LibraryImport::Seams seams);

    // --- Search (MeetingStoreSearch.cpp). One background worker keeps ".search/index.sqlite" in step
    // with the meeting folders: meetings just written first, then the newest, removals last.
    // Keeps the index from now on and starts the worker when there is work.
    void startSearchIndexing();
    // Returns once no worker runs (at once when none does).
    void searchIndexSettled();
    // Meetings not yet searchable as they are now.
    std::int64_t pendingSearchMeetings() const;
    // What every search and scope suggestion does first: keeps the index, reads the library when the
    // store has not yet, compares stamps, and waits for the worker only when at most 8 meetings are
    // stale. Throws a listing failure or the failure to open the index.
    void prepareSearchIndex();
    // The ranked meetings that match the text within the scopes, with the meetings still waiting to be
    // indexed. A text without terms and no scopes answers at once and touches no index. Throws
    // CancellationError when `stop` is requested before or after the wait for indexing, a listing
    // failure, or the index's SQLiteConnection::Failure (a damaged index is first thrown away, to be
    // built again).
    // `reading` says which matches come with their best line read (all by default); the others' are
    // read by `readSearchMoments` when they show.
    LibrarySearchResults search(const std::string& text, const std::vector<SearchScope>& scopes,
                                std::stop_token stop = {}, LibrarySearchIndex::MomentReading reading = {});
    // Reads the best line of each match that has one to read, as the index holds it now: a line gone
    // since the search leaves its match without a moment. Failures as for `search`, without the wait.
    void readSearchMoments(std::span<MeetingSearchMatch* const> matches, std::stop_token stop = {});
    // The scopes offered while a mention is typed, most used first; failures as for `search`.
    std::vector<SearchScopeSuggestion> searchScopes();

    // Seams for tests: what builds a meeting's index entry off the lock (IndexedMeeting::read), and the
    // first pause before the worker tries again after a failure that is not a damaged file.
    using IndexEntryReader =
        std::function<IndexedMeeting(const Meeting&, const std::filesystem::path&, const std::string&)>;
    void setSearchIndexingSeams(IndexEntryReader reader, std::chrono::milliseconds firstRetryDelay);

private:
    // A meeting's file decoded, kept under the stamp the file had: reused while the file keeps it. Shared,
    // so that a read takes it under the lock and copies it out beside the others.
    template <class Value> struct StampedDecode {
        FileStamp stamp;
        std::shared_ptr<const Value> value;
    };
    template <class Value> using DecodeCache = std::unordered_map<UUID, StampedDecode<Value>>;
    // Decodes a file's bytes into what its cache keeps; a file that does not decode is logged by it and kept
    // as what it gives for that.
    template <class Value> using Decoder = std::function<Value(std::string_view bytes)>;
    struct RememberedVoicesEntry {
        FileStamp stamp;
        std::vector<RememberedVoice> voices;
    };

    // --- Private helpers, by the file that defines them; call them with `mutex_` held.

    // MeetingStore.cpp: what every group writes and reads through.
    // One line in the file log for a failure an operation answers without: `what` says what could not
    // be done and what the operation does instead.
    static void logDropped(std::string_view what, const std::exception& error);
    // Absent for a missing file and, logged, for one that cannot be looked at or read.
    static std::optional<FileStamp> stampOrNothing(const std::filesystem::path& path);
    static std::optional<std::string> bytesOrNothing(const std::filesystem::path& path);
    // The meeting's file `fileName` through `cache`: absent (a value of nothing) when there is no file,
    // kept under the file's stamp once decoded. With the lock held.
    template <class Value>
    Value cachedDecode(DecodeCache<Value>& cache, const UUID& id, std::string_view fileName,
                       const Decoder<Value>& decode);
    // As `cachedDecode`, for a read without the lock: takes it only to look at the cache and to keep what it
    // decoded, and keeps that only when no write of the store came meanwhile (a stamp is a size and a
    // time, which two writes in quick succession can share).
    template <class Value>
    Value cachedDecodeBesideOthers(DecodeCache<Value>& cache, const UUID& id, std::string_view fileName,
                                   const Decoder<Value>& decode);
    // After a read without the lock that found nothing in the meeting's `folder`: whether that folder was
    // staged and a landing has moved the meeting since (or left it out), so the read must look again.
    // Takes the lock, which a landing holds throughout.
    bool movedByLanding(const UUID& id, const std::filesystem::path& folder);
    // A change of the files in `folder` (written, removed, or the folder itself removed).
    void noteWriteIn(const std::filesystem::path& folder);
    // What changed `folder`'s files so far: unchanged while no write of them, nor of the store's folders,
    // came. With the lock held.
    std::uint64_t writesIn(const std::filesystem::path& folder) const;
    void createPrivateDirectories(const std::filesystem::path& path) const;
    void ensureRoot();
    // Every library file goes to disk through here, as the open batch of this thread has it (if any).
    void writeFile(const std::filesystem::path& destination, std::string_view bytes);
    // A file of the library's root that is removed rather than written when it would hold nothing.
    void writeListFile(const std::filesystem::path& file, const std::optional<std::string>& bytes);
    void keepDamagedCopy(const std::filesystem::path& source, const std::string& fileName);

    // MeetingStoreWriteBatch.cpp.
    // A meeting folder made during a batch, with the files written into it not yet flushed.
    struct StagedMeeting {
        UUID id;
        std::set<std::filesystem::path> unflushed;
    };
    struct OpenWriteBatch {
        std::thread::id thread;
        int depth = 1;
        // By the staged folder's path.
        std::unordered_map<std::string, StagedMeeting> staged;
        // Folders written into (the root too) whose flush waits for the landing.
        std::set<std::filesystem::path> folders;
        // Set once staging a folder failed: the batch's next meetings are made in place.
        bool stagingFails = false;
    };
    std::filesystem::path stagingDirectory() const;
    // Whether this thread holds the open batch.
    bool batchesWrites() const;
    // False when another thread holds the open batch.
    bool openWriteBatch();
    // Lands the batch once its outermost holder lands it (nothing while an inner one does); on failure,
    // the staged meetings not moved in are added to `leftOut`.
    void landWriteBatch(std::vector<UUID>& leftOut);
    // The folder in which `createMeeting` makes a meeting of this thread's batch, now taken for its
    // folder; absent when it is not staged (no batch, or staging failed).
    std::optional<std::filesystem::path> stageMeetingFolder(const UUID& id);
    // Forgets a staged meeting: its folder is no longer looked for in the staging folder.
    void unstage(const UUID& id, const std::filesystem::path& folder);
    // Whether the meeting's folder is staged now; needs no lock (see `stagedMeetings_`).
    bool isStaged(const UUID& id) const;
    // The batch's write of `destination` as it goes: unflushed in a staged folder, else flushed with the
    // folder's flush left to the landing.
    void writeInBatch(const std::filesystem::path& destination, std::string_view bytes);
    void landingStep(LandingStep step, const std::filesystem::path& path);

    // MeetingStoreMeetings.cpp.
    // Needs no lock.
    Meeting readMeeting(const UUID& id);
    void saveMeeting(const Meeting& meeting);
    bool updateMeeting(const UUID& id, const std::function<void(Meeting&)>& change);
    void createMeeting(const Meeting& meeting);

    // MeetingStoreListing.cpp.
    LibraryScan scan(bool settlesRecording);

    // MeetingStoreTranscripts.cpp.
    void saveTranscript(const TranscriptDocument& document, const UUID& meetingID);
    // `bytes` is `document` encoded, so a caller can encode it before taking the lock.
    void saveEncodedTranscript(const TranscriptDocument& document, std::string_view bytes, const UUID& meetingID,
                               StagedTranscript* staged = nullptr);
    // Renames `staged` over `destination` and flushes the destination's folder (in a batch, when it
    // lands); false, with the staged file left to its owner, when the rename fails. Throws FileError when
    // the folder's flush fails.
    bool placeStaged(StagedTranscript& staged, const std::filesystem::path& destination);
    // With the lock held, after `file` was written with `size` bytes whose header is `header`.
    void keepWrittenHeader(TranscriptHeader header, std::size_t size, const UUID& meetingID,
                           const std::filesystem::path& file);
    // Absent only when no file is there; a file that cannot be read or decoded throws. Needs no lock.
    std::optional<TranscriptDocument> readTranscriptIfPresent(const UUID& meetingID) const;
    std::optional<TranscriptHeader> cachedTranscriptHeader(const UUID& meetingID);

    // MeetingStoreSpeakers.cpp.
    std::optional<SpeakerActivity> readSpeakerActivity(const Meeting& meeting);
    void writeSpeakerActivity(const SpeakerActivity& activity, const Meeting& meeting);
    VoiceprintMap readVoiceprints(const Meeting& meeting);
    void writeVoiceprints(const VoiceprintMap& voiceprints, const Meeting& meeting);

    // MeetingStoreVoices.cpp.
    // Empty when there is no voices.json; throws FileError or DecodingError.
    std::vector<RememberedVoice> loadRememberedVoices();
    // The user's own remembered voice; absent when there is none or voices.json cannot be read (logged).
    std::optional<RememberedVoice> rememberedYou();
    // Keeps only the voices worth keeping; removes the file when none is.
    void writeRememberedVoices(const std::vector<RememberedVoice>& voices);

    // MeetingStoreVocabulary.cpp.
    // Empty when there is no vocabulary.json; throws FileError or DecodingError.
    std::vector<Vocabulary::Word> loadVocabulary();
    // Removes vocabulary.json when the list is empty.
    void writeVocabulary(const std::vector<Vocabulary::Word>& words);

    // MeetingStoreSpeakerOperations.cpp: the naming pass over the store's own files.
    class NamingFiles;
    std::optional<Meeting::Event> storedEvent(const Meeting& meeting);
    std::vector<SpeakerNaming::RoomRecording> collectRoomVoiceprints(const UUID& meetingID);

    // MeetingStoreAudio.cpp.
    std::filesystem::path trackDirectory(const Meeting& meeting, AudioSource source) const;
    std::vector<std::filesystem::path> trackFiles(const Meeting& meeting, AudioSource source);

    // MeetingStoreSearch.cpp.
    // Called after every write of a meeting's meeting.json or transcript.json.
    void markForIndexing(const UUID& id);
    void scheduleIndexing();
    enum class IndexingOutcome { finished, failed, retry };
    // The worker's thread: runs one pass after another while there is work, pausing (with a growing
    // back-off) after a failure that may pass.
    void indexMeetings(std::stop_token stop);
    IndexingOutcome indexingPass(std::unique_lock<std::mutex>& lock, const std::stop_token& stop);
    void waitForIndexingPass(std::unique_lock<std::mutex>& lock);
    // prepareSearchIndex with the lock held throughout but for the wait, so the search that follows
    // sees the index as the wait left it.
    void prepareSearchIndex(std::unique_lock<std::mutex>& lock);

    const std::filesystem::path rootDirectory_;
    const std::shared_ptr<LibraryFileWriter> writer_;
    SearchIndexing searchIndexing_;
    // Absent: the file did not decode.
    DecodeCache<std::optional<TranscriptHeader>> transcriptHeaders_;
    DecodeCache<std::optional<SpeakerActivity>> speakerActivities_;
    DecodeCache<VoiceprintMap> voiceprintSets_;
    std::optional<RememberedVoicesEntry> rememberedVoicesKnown_;
    std::once_flag stagingCleared_;
    mutable std::mutex mutex_;
    // Count the store's changes to library files, for the reads that keep a decode made without the lock:
    // those that move or remove many folders (landings, imports) in `writes_`, and a file written or
    // removed in its folder's count, so that a write of one meeting keeps no other meeting's read from
    // keeping what it decoded.
    std::uint64_t writes_ = 0;
    std::unordered_map<std::string, std::uint64_t> folderWrites_;
    std::optional<OpenWriteBatch> writeBatch_;
    std::function<void(LandingStep, const std::filesystem::path&)> landingSeam_;
    // The meetings whose folder is staged now. `directory` reads it, also off the store's lock (as the
    // reads of a meeting's files do), so it has a lock of its own, taken last and for the look-up alone.
    mutable std::mutex stagedMutex_;
    std::unordered_set<UUID> stagedMeetings_;
    LibraryImport::Seams importSeams_;
    // Search worker state beside `searchIndexing_`: the one worker thread, whether it sleeps out a
    // back-off, and the signal of a pass ending or of work arriving.
    IndexEntryReader indexEntryReader_ = IndexedMeeting::read;
    std::chrono::milliseconds firstRetryDelay_{1000};
    bool indexingBackingOff_ = false;
    bool stopping_ = false;
    std::condition_variable_any indexingChanged_;
    std::jthread indexingWorker_; // last: stopped before anything it uses goes away
};

} // namespace corvanel
