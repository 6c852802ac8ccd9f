#include "CorvanelCore/Foundation/ByteCountText.h"

#include <gtest/gtest.h>

#include <utility>

namespace corvanel {
namespace {

TEST(FileByteCount, DecimalUnitsWithTheirOwnPrecision) {
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {-999, "-999 bytes"},
        {1000, "1 KB"},
        {980'400, "980 KB"},
        // Rounded to whole kilobytes it would be 1000 KB.
        {999'600, "1 MB"},
        {12'340'000, "12.3 MB"},
        {5'000'000, "5 MB"},
        {-12'340'000, "-12.3 MB"},
        {245'120'000'000, "245.12 GB"},
        {2'000'000'000'000, "2 TB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(fileByteCount(bytes), text) << bytes;
}

} // namespace
} // namespace corvanel
