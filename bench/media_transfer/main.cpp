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

#include "../common/FileBench.h"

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
using namespace filebench;
namespace fs = std::filesystem;

namespace {

const double growthLimitMiB = static_cast<double>(MediaTransfer::defaultPartSize) / mebibyte + 16;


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

} // namespace

int main(int argc, char** argv) {
    std::uint64_t sizeMiB = argc > 1 ? std::stoull(argv[1]) : 1024;
    const std::optional<fs::path> made = workFolder(argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path(), "bench-media-transfer");
    if (!made)
        return 1;
    const fs::path folder = *made;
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
