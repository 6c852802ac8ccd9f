#pragma once

#include "CorvanelCore/Model/Utterance.h"
#include "CorvanelCore/Speakers/SpeakerActivity.h"

#include <filesystem>
#include <vector>

namespace corvanel::MutedMicrophone {

// Whether the line was said while the meeting application showed the user muted: more than half of its
// time lies in the muted spans (overlapping spans count once). A line without length counts as covered
// when its moment lies in a span. Spans and line share one timeline.
bool coversLine(const Utterance& line, const std::vector<SpeakerActivity::Span>& muted);

// Rewrites the segment files of a microphone track with the muted spans (meeting time; the track starts
// `trackStart` seconds in) set to zero, a hard cut without fades; answers the seconds silenced. Each file
// holding a muted sample is written anew beside itself ("<name>.silencing"), flushed to disk and renamed
// over the segment, which keeps its name, sample format and rate; the other files are not touched. Spans
// that are not finite numbers are dropped. Throws the first platform::AudioFileError or FileError; files
// already replaced stay replaced, and the copy of the file that failed is removed.
double silence(const std::vector<SpeakerActivity::Span>& muted, const std::vector<std::filesystem::path>& files,
               double trackStart);

} // namespace corvanel::MutedMicrophone
