// Uploads a large compacted track through the media transfer into the in-memory cloud and downloads it on a
// second computer, and beside that times the same bytes through outside tools, once per direction: the
// AES-256-GCM throughput that `openssl speed` reports (the cipher), `openssl dgst -sha256` of the file (the
// digest) and `dd ... conv=fsync` copying it (reading and the flushed write). Their summed time is the floor
// each direction is measured against; the goal is within twice that. Peak memory growth of each direction is
// read from VmHWM after resetting it through /proc/self/clear_refs: it must stay under one part plus 16 MiB.
//
//     bench_media_transfer [size in MiB, default 1024] [folder, default the temporary folder]
#include "CorvanelCore/Library/MeetingStore.h"
#include "CorvanelSync/FakeCloud/FakeCloudServer.h"
#include "CorvanelSync/FakeCloud/FakeMediaTransport.h"
#include "CorvanelSync/Media/MediaTransfer.h"
#include "CorvanelSync/State/SyncStateStore.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace corvanel;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t mebibyte = 1024 * 1024;
const double growthLimitMiB = static_cast<double>(MediaTransfer::defaultPartSize) / mebibyte + 16;

double seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

double peakGrowthMiB(const std::function<void()>& work) {
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
    }
    long before = statusKiB("VmRSS:");
    work();
    return static_cast<double>(statusKiB("VmHWM:") - before) / 1024.0;
}

void generate(const fs::path& path, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path.string());
    std::vector<std::uint64_t> block(mebibyte / 8);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t written = 0; written < size; written += mebibyte) {
        for (auto& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        if (::write(fd, block.data(), mebibyte) != static_cast<ssize_t>(mebibyte))
            throw std::runtime_error("cannot write " + path.string());
    }
    ::fsync(fd);
    ::close(fd);
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

std::string output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    std::string text;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get()))
        text.append(buffer.data(), n);
    return text;
}

// The bytes per second of `openssl speed` for 1 MiB blocks: its last line ends in thousands of bytes per
// second, written with a "k".
double opensslGcmBytesPerSecond() {
    std::string text = output("openssl speed -evp aes-256-gcm -bytes 1048576 -seconds 3 2>/dev/null");
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line)) {
        if (!line.empty())
            last = line;
    }
    auto k = last.rfind('k');
    auto space = last.rfind(' ', k);
    if (k == std::string::npos || space == std::string::npos)
        throw std::runtime_error("cannot read openssl speed's output: " + last);
    return std::stod(last.substr(space + 1, k - space - 1)) * 1000.0;
}

// An engine that is on, holds the key, owns everything and agrees on whatever the test hands it.
class BenchEngine : public MediaTransfer::Engine {
public:
    BenchEngine(const fs::path& library, LibraryKey key)
        : store_(library), state_(library), key_(std::move(key)) {}
    MeetingStore& store() override { return store_; }
    SyncStateStore& state() override { return state_; }
    LibrarySync::Status status() override { return LibrarySync::Status::on; }
    bool audioWaitsForSpace() override { return false; }
    std::optional<LibraryKey> libraryKey() override { return key_; }
    LibrarySync::Role role() override { return LibrarySync::Role::mac; }
    std::optional<MeetingFacts> meetingFacts(const UUID&) override { return agreed; }
    bool ownsMeeting(const UUID&) override { return true; }
    void retireMediaParts(const UUID&, const std::vector<RecordName>&, double) override {}
    void noteAudioWaitsForSpace() override {}
    void noteAudioFits() override {}

    std::optional<MeetingFacts> agreed;

private:
    MeetingStore store_;
    SyncStateStore state_;
    LibraryKey key_;
};

void result(const char* what, double ours, double reference, const char* unit) {
    std::printf("result %s: ours %.1f %s reference %.1f %s ratio %.3f\n", what, ours, unit, reference, unit,
                ours / reference);
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t sizeMiB = argc > 1 ? std::stoull(argv[1]) : 1024;
    fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
    std::string pattern = (base / "bench-media-transfer-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("bench_media_transfer: mkdtemp");
        return 1;
    }
    fs::path folder = pattern;
    int status = 0;
    try {
        const std::uint64_t size = sizeMiB * mebibyte;
        const double megabytes = static_cast<double>(size) / 1e6;
        const LibraryKey key = LibraryKey::generate();
        auto cloud = std::make_shared<FakeCloudServer>(folder / "cloud");
        auto noWait = [](double, std::stop_token) {};

        BenchEngine a(folder / "a", key);
        FakeMediaTransport mediaA(cloud);
        MediaTransfer transferA(a, mediaA, a.state().directory() / "downloads", noWait);
        Meeting meeting{.id = UUID::random(),
                        .title = "Bench",
                        .createdAt = Date{728'000'000},
                        .duration = 3600,
                        .localeIdentifier = "en_US",
                        .state = Meeting::State::transcribed};
        a.store().create(meeting);
        const fs::path track = a.store().audioDirectory(meeting) / "microphone" / "track.caf";
        generate(track, size);

        double uploadSeconds = 0;
        double uploadGrowth =
            peakGrowthMiB([&] { uploadSeconds = seconds([&] { transferA.uploadPending(); }); });
        auto manifest = a.state().mediaState(meeting.id);
        if (!manifest || !manifest->tracks.contains("microphone"))
            throw std::runtime_error("the track did not go up");

        BenchEngine b(folder / "b", key);
        b.store().create(meeting);
        b.agreed = MeetingFacts{};
        b.agreed->media = *manifest;
        FakeMediaTransport mediaB(cloud);
        MediaTransfer transferB(b, mediaB, b.state().directory() / "downloads", noWait);
        double downloadSeconds = 0;
        double downloadGrowth =
            peakGrowthMiB([&] { downloadSeconds = seconds([&] { transferB.ensureTracks(meeting.id); }); });
        if (MediaTransfer::fileDigest(b.store().audioDirectory(meeting) / "microphone" / "track.caf") !=
            MediaTransfer::fileDigest(track))
            throw std::runtime_error("the downloaded track differs");

        double cipher = static_cast<double>(size) / opensslGcmBytesPerSecond();
        double digest = seconds([&] { run("openssl dgst -sha256 '" + track.string() + "' >/dev/null"); });
        double copy = seconds([&] {
            run("dd if='" + track.string() + "' of='" + (folder / "copy").string() +
                "' bs=1M conv=fsync status=none");
        });
        double reference = cipher + digest + copy;

        std::printf(
            "%llu MiB: upload %.2f s, download %.2f s; openssl gcm %.2f s + sha256 %.2f s + dd %.2f s "
            "= %.2f s\n",
            static_cast<unsigned long long>(sizeMiB), uploadSeconds, downloadSeconds, cipher, digest, copy,
            reference);
        result("upload", megabytes / uploadSeconds, megabytes / reference, "MB/s");
        result("download", megabytes / downloadSeconds, megabytes / reference, "MB/s");
        result("upload_peak_growth", uploadGrowth, growthLimitMiB, "MiB");
        result("download_peak_growth", downloadGrowth, growthLimitMiB, "MiB");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_media_transfer: %s\n", error.what());
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return status;
}
