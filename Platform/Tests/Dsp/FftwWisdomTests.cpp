#include "Platform/Dsp/FftwWisdom.h"
#include "Platform/Dsp/RealFFT.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <future>
#include <numbers>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvanel::platform {
namespace {

struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanel-wisdom-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FftwWisdom, AMeasuredRecordIsImportedAndPlansTheSizesItHolds) {
    Folder folder;
    const auto path = folder.path / "fftw-wisdom";
    std::promise<bool> done;
    // 256 points: quick to measure, and past FFTW's largest single-step inverse (128 points), which the
    // tool records under flags that a planner asking for the record alone does not match: at 128 points a
    // loaded machine's timings sometimes chose it, and below 128 always do. Each test runs in a process of
    // its own, so the size is planned here first.
    constexpr std::size_t n = 256, h = n / 2;
    FftwWisdom::Maker maker({n}, path, [&done](bool made) { done.set_value(made); });
    auto finished = done.get_future();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(finished.get());
    ASSERT_TRUE(std::filesystem::exists(path));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1) << "a partial file was left";

    EXPECT_EQ(FftwWisdom::importFile(path), FftwWisdom::Import::imported);
    EXPECT_TRUE(FftwWisdom::imported());
    RealFFT measured(n);
    EXPECT_TRUE(measured.measured());
    // The measured plans run on the object's own buffers: a cosine at bin 3 there and back.
    std::vector<float> signal(n), real(h), imaginary(h), back(n);
    for (std::size_t t = 0; t < n; ++t)
        signal[t] = float(std::cos(2 * std::numbers::pi * 3 * double(t) / double(n)));
    measured.forward(signal, real, imaginary);
    for (std::size_t k = 1; k < h; ++k) {
        EXPECT_NEAR(real[k], k == 3 ? float(n) : 0.0f, 1e-3) << k;
        EXPECT_NEAR(imaginary[k], 0.0f, 1e-3) << k;
    }
    measured.inverse(real, imaginary, back);
    for (std::size_t t = 0; t < n; ++t)
        EXPECT_NEAR(back[t] / float(2 * n), signal[t], 1e-5) << t;
    // A size the record does not hold is planned by estimate.
    EXPECT_FALSE(RealFFT(8).measured());
}

TEST(FftwWisdom, AMissingOrDamagedRecordChangesNothing) {
    Folder folder;
    EXPECT_EQ(FftwWisdom::importFile(folder.path / "fftw-wisdom"), FftwWisdom::Import::missing);
    const auto damaged = folder.path / "damaged";
    {
        std::ofstream out(damaged);
        out << "(fftw-3.3.10 fftwf_wisdom #x1 not a record";
    }
    EXPECT_EQ(FftwWisdom::importFile(damaged), FftwWisdom::Import::unreadable);
    EXPECT_EQ(contents(damaged), "(fftw-3.3.10 fftwf_wisdom #x1 not a record");
}

TEST(FftwWisdom, TheToolMeasuresBothDirectionsOutOfPlace) {
    EXPECT_EQ(FftwWisdom::toolArguments({16384, 262144}, "/a b/w"),
              (std::vector<std::string>{"fftwf-wisdom", "-n", "-o", "/a b/w", "rof16384", "rob16384", "rof262144",
                                        "rob262144"}));
}

TEST(FftwWisdom, AMakerDestroyedWhileMeasuringEndsTheToolAndLeavesNoFile) {
    Folder folder;
    const auto path = folder.path / "fftw-wisdom";
    bool called = false;
    int processId = -1;
    {
        // Minutes of measuring at this size.
        FftwWisdom::Maker maker({262144}, path, [&called](bool) { called = true; });
        processId = maker.processId();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(called);
    errno = 0;
    EXPECT_NE(::kill(processId, 0), 0);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 0);
}

} // namespace
} // namespace corvanel::platform
