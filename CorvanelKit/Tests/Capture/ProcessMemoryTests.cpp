/*
 * Checks that memory figures come from a status text file, whose path a test can swap, and that
 * queues made for one role are separate, share a label and run their items in order.
 */
#include "CorvanelKit/Capture/CaptureQueues.h"
#include "CorvanelKit/Capture/ProcessMemory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvanel {
namespace {

TEST(ProcessMemory, ReadsTheResidentSetAndItsPeak) {
    // Read before the peak: the peak can only grow, so a later reading of it cannot fall below
    // this one.
    const std::uint64_t now = ProcessMemory::footprint();
    EXPECT_GT(now, 1024u * 1024u);
    EXPECT_GE(ProcessMemory::peakFootprint(), now);
}

TEST(ProcessMemory, AFileThatCannotBeReadReadsAsZero) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    const std::filesystem::path missing = folder / "corvanel-no-such-status";
    EXPECT_EQ(ProcessMemory::footprint(missing), 0u);
    EXPECT_EQ(ProcessMemory::peakFootprint(missing), 0u);

    const std::filesystem::path odd = folder / ("corvanel-status-" + std::to_string(::getpid()));
    // The kB unit counts 1024 bytes, so 2048 kB reads as 2,097,152. The negative peak reads as
    // zero without spoiling the other line. The temporary stream closes here, so the text is
    // written before the reads.
    std::ofstream(odd) << "Name:\ttest\nVmHWM:\t  -5 kB\nVmRSS:\t  2048 kB\n";
    EXPECT_EQ(ProcessMemory::footprint(odd), 2048u * 1024u);
    EXPECT_EQ(ProcessMemory::peakFootprint(odd), 0u);
    std::filesystem::remove(odd);
}

TEST(CaptureQueues, EachOwnerGetsAQueueOfItsOwnUnderTheSharedLabel) {
    EXPECT_EQ(CaptureQueues::label(CaptureQueues::Role::systemTap), "app.corvanel.Corvanel.system-tap");
    EXPECT_EQ(CaptureQueues::label(CaptureQueues::Role::systemTapIO), "app.corvanel.Corvanel.system-tap.io");
    EXPECT_EQ(CaptureQueues::label(CaptureQueues::Role::speech), "app.corvanel.Corvanel.speech");
    auto first = CaptureQueues::make(CaptureQueues::Role::meetingRoster);
    auto second = CaptureQueues::make(CaptureQueues::Role::meetingRoster);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->label(), "app.corvanel.Corvanel.meeting-roster");
    EXPECT_EQ(first->label(), second->label());

    // One item at a time, in order.
    std::vector<int> order;
    for (int i = 0; i < 5; ++i)
        first->async([&order, i] { order.push_back(i); });
    // Waits for the five items, which append to a local vector by reference, before it is read.
    first->flush();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

} // namespace
} // namespace corvanel
