#pragma once

// A recorded call's tracks as the recorder leaves them (60-second 16-bit segments at 48 kHz), and the outside
// reference for mixing them into the playback file: ffmpeg decoding both tracks, mixing them and encoding AAC
// at 48 kb/s.

#include "ChildProcess.h"

#include "Platform/AudioFile/PcmFileWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace bench {

constexpr int recordedRate = 48000;

// One minute of samples at 48 kHz repeated into `minutes` segments "0000.caf", … in `folder`.
inline std::vector<std::filesystem::path> writeSegments(std::span<const float> minute,
                                                        const std::filesystem::path& folder, int minutes) {
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> files;
    for (int m = 0; m < minutes; ++m) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.caf", m);
        files.push_back(folder / name);
        corvanel::platform::PcmFileWriter file(files.back(), corvanel::platform::PcmFileWriter::Container::caf,
                                               corvanel::platform::PcmFileWriter::Sample::int16, recordedRate, 1);
        file.writeFloat(minute.data(), minute.size());
        file.close();
    }
    return files;
}

// ffmpeg's mix of the two tracks' segments into `work`/reference.m4a; its lists of segments are written there too.
inline Measured ffmpegMixAndAac(const std::filesystem::path& microphoneFolder,
                                const std::filesystem::path& systemFolder, const std::filesystem::path& work) {
    for (const auto& [name, folder] : {std::pair{"microphone", &microphoneFolder}, std::pair{"system", &systemFolder}}) {
        std::ofstream list(work / (std::string(name) + ".txt"));
        for (const auto& file : filesIn(*folder))
            list << "file '" << file.string() << "'\n";
    }
    return runProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0", "-i",
                       (work / "microphone.txt").string(), "-f", "concat", "-safe", "0", "-i",
                       (work / "system.txt").string(), "-filter_complex",
                       "[0:a][1:a]amix=inputs=2:duration=longest:normalize=0[mix]", "-map", "[mix]", "-c:a", "aac",
                       "-b:a", "48k", "-ar", "48000", "-ac", "1", (work / "reference.m4a").string()});
}

} // namespace bench
