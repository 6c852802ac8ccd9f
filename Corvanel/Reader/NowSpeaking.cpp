#include "Corvanel/Reader/NowSpeaking.h"

namespace corvanel {

const TranscriptPresentation::SpeakerSummary* nowSpeaking(const TranscriptPresentation& presentation, double time) {
    for (auto span = presentation.spans.rbegin(); span != presentation.spans.rend(); ++span)
        if (span->start <= time + 0.05 && time < span->end + 0.6)
            return presentation.speaker(span->speakerKey);
    return nullptr;
}

} // namespace corvanel
