#include "CorvanelKit/Inference/TorchCheckpoint.h"

#include "CorvanelKit/Inference/InferenceError.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace corvanel {
namespace {

// Pickle opcodes spelled out, so that each hostile pickle below reads as what it builds.
std::string text(const std::string& value) {
    std::string op = "X";
    for (int i = 0; i < 4; ++i)
        op += char((value.size() >> (8 * i)) & 0xff);
    return op + value;
}
std::string int32(std::uint32_t value) {
    std::string op = "J";
    for (int i = 0; i < 4; ++i)
        op += char((value >> (8 * i)) & 0xff);
    return op;
}
std::string k(std::uint8_t value) { return std::string("K") + char(value); }
std::string put(std::uint8_t index) { return std::string("q") + char(index); }
std::string get(std::uint8_t index) { return std::string("h") + char(index); }
const std::string proto = "\x80\x02";
const std::string tuple1 = "\x85", tuple2 = "\x86";

// _rebuild_tensor_v2 of storage "0" (float32) with the given size and stride tuples.
std::string tensor(const std::string& size, const std::string& stride) {
    return "ctorch._utils\n_rebuild_tensor_v2\n(" + ("(" + text("storage") + "ctorch\nFloatStorage\n" + text("0") +
                                                     text("cpu") + int32(1) + "tQ") +
           k(0) + size + stride + "\x89" + "}" + "tR";
}

std::int64_t peakResidentKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Each crafted pickle once blew up the reader or what walks its result: the stack while freeing, memory while
// expanding shared values, a tensor of a few bytes standing for a gigabyte, a list that leaked holding itself.
// Each is now refused as it is read, with its sentence, and costs little memory (the leak checker sees the
// rest). Judged by sizes, not by time.
TEST(TorchCheckpoint, RefusesHostilePicklesWhileReadingWithinBoundedMemory) {
    std::string deep = proto + ")";
    for (int i = 0; i < 50'000; ++i)
        deep += tuple1;
    deep += ".";
    // Each level a pair of the level below, recalled from the memo: 2^30 leaves for a walk, 60 values here.
    std::string shared = proto + "]" + put(0);
    for (int i = 1; i <= 30; ++i)
        shared += get(std::uint8_t(i - 1)) + get(std::uint8_t(i - 1)) + tuple2 + put(std::uint8_t(i));
    shared += ".";
    std::string marks = proto;
    for (int i = 0; i < 300'000; ++i)
        marks += "(";
    std::string seventeen = "(";
    for (int i = 0; i < 17; ++i)
        seventeen += k(1);
    seventeen += "t";
    struct Case {
        const char* what;
        std::string pickle;
        std::size_t storageBytes;
        InferenceError::Code code;
        const char* says;
    };
    const Case cases[] = {
        {"tuples nested 50,000 deep", deep, 0, InferenceError::Code::damagedFile, "nests deeper than 64 levels"},
        {"lists sharing their items 30 levels deep", shared, 0, InferenceError::Code::refusedContent,
         "would expand to more than 262144"},
        {"a list holding itself", proto + "]" + put(0) + get(0) + "a.", 0, InferenceError::Code::damagedFile,
         "puts a value inside itself"},
        {"a list changed after it was placed in a tuple", proto + "]" + put(0) + tuple1 + get(0) + "Na.", 0,
         InferenceError::Code::damagedFile, "changes a value after placing it inside another"},
        {"300,000 marks", marks + ".", 0, InferenceError::Code::refusedContent, "more than 262144 values at once"},
        {"a stride-0 tensor of 2^28 elements over 875 bytes",
         proto + tensor(int32(1u << 28) + tuple1, k(0) + tuple1) + ".", 875, InferenceError::Code::damagedFile,
         "holds 875 bytes, fewer than its tensor of [268435456] needs"},
        {"a tensor of 2^59 elements", proto + tensor("\x8a\x08" + std::string("\0\0\0\0\0\0\0\x08", 8) + tuple1,
                                                     k(1) + tuple1) + ".",
         64, InferenceError::Code::damagedFile, "holds 64 bytes, fewer than its tensor of"},
        {"a tensor reaching past its storage", proto + tensor(k(4) + tuple1, k(6) + tuple1) + ".", 64,
         InferenceError::Code::damagedFile, "holds 64 bytes"},
        {"a tensor of 17 dimensions",
         proto + tensor(seventeen, k(0) + tuple1) + ".", 64,
         InferenceError::Code::refusedContent, "of 17 dimensions"},
    };
    const std::int64_t before = peakResidentKilobytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, std::string> entries{{"archive/data.pkl", c.pickle},
                                                   {"archive/data/0", std::string(c.storageBytes, '\1')}};
        try {
            TorchCheckpoint checkpoint(std::move(entries), "hostile.pt");
            ADD_FAILURE() << "read";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).rfind("hostile.pt: the ", 0), 0u) << error.what();
        }
    }
    EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024) << "kilobytes more at the peak";
}

// What a checkpoint may hold stays readable: a value shared through the memo, a view with offset and
// strides inside its storage, a dict whose key is set twice keeping its first place, and an empty tensor.
TEST(TorchCheckpoint, ReadsSharedValuesViewsAndRepeatedKeys) {
    const std::string pickle = proto + "}" + put(0) + "(" + text("a") + "]" + put(1) + text("b") + get(1) +
                               text("view") + tensor(k(2) + k(2) + tuple2, k(1) + k(3) + tuple2) +
                               text("empty") + tensor(k(0) + k(9) + tuple2, k(9) + k(1) + tuple2) + text("a") +
                               k(7) + "u.";
    std::string storage;
    for (float f : {0.f, 1.f, 2.f, 3.f, 4.f, 5.f})
        storage.append(reinterpret_cast<const char*>(&f), sizeof f);
    const TorchCheckpoint checkpoint({{"archive/data.pkl", pickle}, {"archive/data/0", storage}}, "fine.pt");
    const auto& root = checkpoint.root();
    ASSERT_EQ(root->pairs.size(), 4u);
    EXPECT_EQ(root->pairs[0].first->text, "a");
    EXPECT_EQ(root->at("a")->integer, 7);
    EXPECT_EQ(root->at("b")->kind, TorchCheckpoint::Value::Kind::list);
    const Tensor view = checkpoint.values(root->at("view")->tensor);
    EXPECT_EQ(view.shape(), (Tensor::Shape{2, 2}));
    EXPECT_EQ(std::vector<float>(view.data(), view.data() + 4), (std::vector<float>{0, 3, 1, 4}));
    EXPECT_EQ(checkpoint.values(root->at("empty")->tensor).size(), 0u);
}

} // namespace
} // namespace corvanel
