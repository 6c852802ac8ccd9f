#include "CorvanelKit/Passes/SampleFileWriter.h"

#include "Platform/AudioFile/PcmFileWriter.h"

#include <stdexcept>

namespace corvanel {

SampleFileWriter::SampleFileWriter(std::filesystem::path url) : url_(std::move(url)) {}

SampleFileWriter::~SampleFileWriter() {
    try {
        close();
    } catch (...) {
        // Only an abandoned writer gets here; its owner is already failing for another reason.
    }
}

void SampleFileWriter::write(std::span<const float> samples) {
    if (samples.empty())
        return;
    if (closed_)
        throw std::logic_error("samples written to a closed sample file");
    if (!file_) {
        platform::PcmFileWriter::Options options;
        options.privateToUser = true; // the echo of a conversation
        file_ = std::make_unique<platform::PcmFileWriter>(url_, platform::PcmFileWriter::Container::caf,
                                                          platform::PcmFileWriter::Sample::float32, sampleRate, 1,
                                                          options);
    }
    file_->writeFloat(samples.data(), samples.size());
}

void SampleFileWriter::close() {
    if (closed_)
        return;
    closed_ = true;
    if (file_)
        file_->close();
}

} // namespace corvanel
