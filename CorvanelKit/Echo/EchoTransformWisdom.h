#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

// The echo cancellers' record of transform plans measured on this computer (platform::FftwWisdom): their
// 262144-point estimator transforms run about twice as fast with measured plans as with estimated ones.
// The record lives in the user's cache folder; it is measured once per computer, in the background, and
// every process then imports it before the cancellers make their first transforms.
namespace corvanel::EchoTransformWisdom {

// The sizes the cancellers transform at: the estimators' 262144, the offline convolver's 131072, the delay
// search's 65536 and the live convolver's 16384 (for 4096-sample chunks).
const std::vector<std::size_t>& sizes();

// AppPaths::cache()/"fftw-wisdom".
std::filesystem::path file();

// Imports the record once per process; later calls do nothing. A missing record changes nothing; one that
// cannot be read is written to the log once and left as it is.
void importOnce();

// Starts measuring the record in the background when it is missing and nothing has started measuring it
// in this process. The measuring stops with the process.
void measureIfMissing();

} // namespace corvanel::EchoTransformWisdom
