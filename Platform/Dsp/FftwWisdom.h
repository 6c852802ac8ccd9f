#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace corvanel::platform {

// FFTW's record of the fastest real transforms measured on this computer, its "wisdom". Measuring takes
// minutes of processor time for the larger sizes, so it is done once per computer by FFTW's own tool in a
// process of its own at idle priority, while the measuring process goes on planning by estimate; a process
// that imports the record plans the sizes it holds at once, with the measured plans.
//
// RealFFT plans from an imported record; sizes it does not hold, and every size when none was imported,
// are planned by estimate. Plans are made once per size and process, so only sizes not yet planned when
// the record comes in profit from it.
class FftwWisdom {
public:
    enum class Import { imported, missing, unreadable };

    // Imports the record at `path`, under the planner lock. A file FFTW cannot read (damaged, or written by
    // another FFTW) is left as it is and changes nothing. A missing file never loads FFTW; an existing one
    // does, and throws std::runtime_error when it cannot be loaded (FourierTransforms).
    static Import importFile(const std::filesystem::path& path);
    // Whether a record was imported in this process.
    static bool imported();

    // FFTW's measuring tool (Debian's libfftw3-bin), called by its full path.
    static constexpr const char* tool = "/usr/bin/fftwf-wisdom";
    // Its arguments for the out-of-place forward and inverse real transforms of `sizes`, written to `output`.
    static std::vector<std::string> toolArguments(const std::vector<std::size_t>& sizes,
                                                  const std::filesystem::path& output);

    // One measuring run: the tool in a process of its own at idle priority, writing beside `path` and
    // renamed onto it (mode 0600) once complete, so that an importer never sees half a record. `finished`
    // is called once on the maker's own thread with whether `path` now holds a record. Destroying the maker
    // before then stops the tool and leaves no file. Throws std::system_error when the tool cannot start.
    class Maker {
    public:
        Maker(const std::vector<std::size_t>& sizes, const std::filesystem::path& path,
              std::function<void(bool)> finished);
        ~Maker();
        Maker(const Maker&) = delete;
        Maker& operator=(const Maker&) = delete;

        // The tool's process, started by this maker.
        int processId() const noexcept { return processId_; }

    private:
        std::filesystem::path path_;
        std::filesystem::path partial_;
        int processId_ = -1;
        std::jthread waiter_;
    };
};

} // namespace corvanel::platform
