/*
 * Gathers a track's segment files into one float vector through a single TrackReader and turns
 * that reader's ReadError into a LoadError.
 */
#include "CorvanelKit/Capture/AudioSampleLoader.h"

#include "CorvanelCore/Library/TrackReader.h"

namespace corvanel::AudioSampleLoader {

std::vector<float> samples(const std::vector<std::filesystem::path>& urls, double sampleRate,
                           std::stop_token stopToken) {
    try {
        TrackReader reader(urls, sampleRate, std::move(stopToken));
        return reader.readAll();
    } catch (const TrackReader::ReadError& error) {
        // Each read code other than invalidFormat becomes unreadableSegment, so a code added to
        // the reader lands there too.
        const auto code = error.code() == TrackReader::ReadError::Code::invalidFormat ? LoadError::Code::invalidFormat
                                                                                     : LoadError::Code::unreadableSegment;
        throw LoadError(code, error.message(), error.name(), error.reason());
    }
}

} // namespace corvanel::AudioSampleLoader
