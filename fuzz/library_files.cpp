// The library's other JSON files, each input read as every one of them: voices.json, vocabulary.json,
// a meeting's speaker-activity.json and voiceprints.json. What decodes is written as the store writes it
// and must read back to the same bytes.

#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"
#include "CorvanelCore/Speakers/Voiceprint.h"
#include "fuzz/FuzzSupport.h"

#include <functional>

using namespace corvanel;

namespace {

// `reencode` reads a document and writes it again; a document it read must survive a second pass unchanged.
void roundTrip(const JsonValue& document, const std::function<std::string(const JsonValue&)>& reencode,
               const char* file) {
    std::string written;
    try {
        written = reencode(document);
    } catch (const Error&) {
        return;
    }
    try {
        fuzz::require(reencode(JsonObject::parse(written)) == written, file);
    } catch (const Error&) {
        fuzz::require(false, file);
    }
}

// One of each file, as the store writes them.
void writeSeeds(const std::filesystem::path& folder) {
    const UUID meeting = *UUID::parse("1A2B3C4D-0000-4000-8000-00000000000A");
    const Voiceprint print{std::string(Voiceprint::currentModel), {0.25f, -0.5f, 0.125f}, 12.5};
    RememberedVoice voice;
    voice.id = *UUID::parse("5E1F5E1F-0000-4000-8000-00000000000B");
    voice.name = "Dana Smith";
    voice.aliases = {"Dana", "D. Smith"};
    voice.samples = {{meeting, SpeakerID{"spk-1"}, print, Date{762000000}, "Zoom"}};
    voice.renamed = Date{762000100};
    fuzz::writeSeed(folder, "voices.json", JsonWriter::compact(MeetingStore::RememberedVoicesFile{1, {voice}}.json()));
    fuzz::writeSeed(folder, "vocabulary.json",
                    JsonWriter::compact(MeetingStore::VocabularyFile{
                        1, {{*UUID::parse("6E000000-0000-4000-8000-000000000001"), "Acme Corp", Date{762000000}}}}
                                            .json()));
    fuzz::writeSeed(folder, "voiceprints.json",
                    JsonWriter::compact(voiceprintsJson({{SpeakerID{"spk-1"}, print}, {SpeakerID{"you"}, print}})));
    SpeakerActivity activity;
    activity.app = "zoom";
    activity.participants = {{"p1", "Dana", false, std::nullopt}, {"p2", "You", true, "teams"}};
    activity.speaking = {{"p1", 1.5, 4.25, true, std::nullopt}, {"p2", 5, 6, std::nullopt, "teams"}};
    activity.seen = {{0, 60}};
    activity.selfMuted = std::vector<SpeakerActivity::Span>{{10, 20}};
    fuzz::writeSeed(folder, "speaker-activity.json", activity.encoded());
}

} // namespace

CORVANEL_FUZZ_SEEDS(writeSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    JsonValue document;
    try {
        document = JsonObject::parse(bytes);
    } catch (const DecodingError&) {
        return 0;
    }
    roundTrip(document, [](const JsonValue& v) { return JsonWriter::compact(MeetingStore::RememberedVoicesFile::fromJson(v).json()); },
              "voices.json");
    roundTrip(document, [](const JsonValue& v) { return JsonWriter::compact(MeetingStore::VocabularyFile::fromJson(v).json()); },
              "vocabulary.json");
    roundTrip(document, [](const JsonValue& v) { return JsonWriter::compact(voiceprintsJson(voiceprintsFromJson(v))); },
              "voiceprints.json");
    try {
        const std::string written = SpeakerActivity::decoded(bytes).encoded();
        try {
            fuzz::require(SpeakerActivity::decoded(written).encoded() == written, "speaker-activity.json");
        } catch (const Error&) {
            fuzz::require(false, "speaker-activity.json");
        }
    } catch (const Error&) {
    }
    return 0;
}
