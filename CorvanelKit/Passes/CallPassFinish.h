#pragma once

#include "CorvanelCore/Model/Meeting.h"
#include "CorvanelCore/Model/SpeakerID.h"
#include "CorvanelCore/Model/TranscriptDocument.h"
#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Speakers/Voiceprint.h"
#include "CorvanelKit/Echo/PlaybackExporter.h"
#include "CorvanelKit/Passes/CallPass.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// The final pass of a call: its end, from the outcome handed over to the saved transcript and the mixed
// playback.
namespace corvanel {
class MeetingStore;
}

namespace corvanel::CallPass {

// What the playback step mixes, as the run holds it.
struct PlaybackMix {
    std::vector<std::filesystem::path> microphoneFiles, systemFiles;
    double microphoneOffset = 0, systemOffset = 0; // the tracks' starts in the meeting
    std::optional<PlaybackExporter::EchoReference> echo;
    std::vector<Utterance> microphoneLines, systemLines;
    Plan plan; // its `tellsWordsApart` is reported false
    // The tracks measured ahead of the mix, when they were; the export measures them itself otherwise.
    std::shared_ptr<const PlaybackExporter::TrackMeasurement> measured;
};

// Hands the transcript to the caller before the playback is mixed: an outcome of a call, with the warnings.
void deliverOutcome(const Meeting& meeting, const std::vector<Warning>& warnings, const OutcomeHandler& outcome);
// The playback step: reports `preparingPlayback`, then mixes `destination` on a thread of utility
// priority. Throws the export's failures.
void preparePlayback(const std::filesystem::path& destination, const PlaybackMix& mix,
                     const ProgressHandler& progress, std::stop_token stop);
// PlaybackExporter::exportPlayback over the mix, its fractions reported as `preparingPlayback`.
void exportPlayback(const PlaybackMix& mix, const PlaybackExporter::Speech& speech,
                    const std::filesystem::path& destination, const ProgressHandler& progress, std::stop_token stop);

// The playback's writing, started beside the speaker step once the lines it follows are known: it mixes
// into a hidden file beside `destination` on a thread of utility priority and reports nothing until
// place(). It stops with the pass; a file it never placed is removed. Its failure is not the pass's:
// place() then answers false, and the playback step mixes as it would have.
class PlaybackAhead {
public:
    PlaybackAhead(PlaybackMix mix, const std::filesystem::path& destination, const std::stop_token& stop,
                  std::string logPrefix);
    ~PlaybackAhead();
    PlaybackAhead(const PlaybackAhead&) = delete;
    PlaybackAhead& operator=(const PlaybackAhead&) = delete;

    // The playback step: reports `preparingPlayback`, waits for the writing and moves its file to
    // `destination`; true once it is there.
    bool place(const std::filesystem::path& destination, const ProgressHandler& progress);

private:
    void finishWriting();

    std::string logPrefix_;
    Plan plan_;
    std::filesystem::path written_;
    bool done_ = false;
    std::optional<std::string> failure_;
    std::jthread thread_;
    // Goes before the thread is joined, so a stop heard then does not reach a thread on its way out.
    std::stop_callback<std::function<void()>> forward_;
};

// What the end of a pass asks of the library: the store's own operations in the application, a recording
// fake in tests.
class PassStore {
public:
    virtual ~PassStore() = default;
    virtual void saveProcessingState(const Meeting& meeting) = 0;
    // Names the speakers and saves the transcript with its voiceprints.
    virtual void saveProcessingTranscript(const TranscriptDocument& document, const Meeting& meeting,
                                          const VoiceprintMap& voiceprints, bool recognizesVoices,
                                          const std::set<SpeakerID>& firmlyNamed) = 0;
    virtual std::filesystem::path playbackURL(const Meeting& meeting) = 0;
};

// The PassStore of a MeetingStore.
class LibraryPassStore final : public PassStore {
public:
    explicit LibraryPassStore(MeetingStore& store) : store_(store) {}
    void saveProcessingState(const Meeting& meeting) override;
    void saveProcessingTranscript(const TranscriptDocument& document, const Meeting& meeting,
                                  const VoiceprintMap& voiceprints, bool recognizesVoices,
                                  const std::set<SpeakerID>& firmlyNamed) override;
    std::filesystem::path playbackURL(const Meeting& meeting) override;

private:
    MeetingStore& store_;
};

// Ends a call pass: saves the transcript with its speakers named, then the meeting as transcribed, hands
// it to `transcriptSaved`, and then either keeps the playback (`keepsPlayback`: it was mixed before the
// recording was compacted; logged with `logPrefix`) or has `playback` mix it at the store's location
// (the meeting's `playbackRevision` then becomes the mix's); last the meeting is saved enhanced, its
// playback of this transcript's generation. `stop` is checked before the first save and around the mix.
// Every failure is thrown as it came; what was saved before it stays saved, and a transcript that could
// not be written leaves the meeting as it was.
void finish(Meeting& meeting, const TranscriptDocument& document, const VoiceprintMap& voiceprints,
            bool recognizesVoices, const std::set<SpeakerID>& firmlyNamed, bool keepsPlayback, PassStore& store,
            const std::string& logPrefix, const std::function<void(const Meeting&)>& transcriptSaved,
            const std::function<void(const std::filesystem::path&)>& playback, std::stop_token stop);

} // namespace corvanel::CallPass
