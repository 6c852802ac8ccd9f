/*
 * Converts small checkpoint fixtures and checks what lands on disk: a good one must give the same
 * configuration and weights as a reference folder and load as a network, and a bad one must fail
 * with a fitting error and leave nothing behind. Each conversion writes into a temporary folder of
 * its own, so whatever remains there came from that call.
 */
#include "CorvanelKit/Diarization/ReDimNetCheckpoint.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Diarization/ReDimNet.h"
#include "CorvanelKit/Inference/InferenceError.h"
#include "CorvanelKit/Inference/SafetensorsFile.h"
#include "CorvanelKit/Tests/Inference/NumpyFixtures.h"

#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvanel {
namespace {

std::filesystem::path checkpoints() { return test::numpyOutput("redimnet_checkpoints", "Diarization"); }

// The published checkpoint's form, written by torch.save: the folder must be the reference converter's, to the
// bit, and load as the voice embedder's network.
TEST(ReDimNetCheckpoint, ConvertsToTheReferenceConvertersFolderBitForBit) {
    test::TemporaryFolder folder;
    const auto converted = folder.path() / "ReDimNet2B3.mlmodelc";
    ReDimNetCheckpoint::convert(checkpoints() / "tiny.pt", converted);

    const auto reference = checkpoints() / "reference";
    // Compared as parsed JSON, so key order and spacing may differ; the bit for bit rule applies
    // to the weights.
    EXPECT_EQ(nlohmann::json::parse(AtomicFile::read(converted / ReDimNet::configFileName)),
              nlohmann::json::parse(AtomicFile::read(reference / ReDimNet::configFileName)));
    const auto ours = SafetensorsFile::open(converted / ReDimNet::weightsFileName);
    const auto theirs = SafetensorsFile::open(reference / ReDimNet::weightsFileName);
    ASSERT_EQ(ours.names(), theirs.names());
    for (const std::string& name : theirs.names()) {
        SCOPED_TRACE(name);
        const Tensor a = ours.tensor(name), b = theirs.tensor(name);
        // Equal shapes come first, as the comparison below reads as many floats from `b` as `a`
        // has.
        ASSERT_EQ(a.shape(), b.shape());
        // Comparing bytes tells 0.0 from −0.0, which == on floats would let pass.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    }
    EXPECT_NO_THROW(ReDimNet::load(converted));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "a partial folder is left";
}

TEST(ReDimNetCheckpoint, RefusesCheckpointsThatNameCodeOrAreDamagedWithoutWritingAFolder) {
    struct Case {
        const char* file;
        InferenceError::Code code;
        const char* says;
    };
    for (const Case& c : {
             // The message gives the name stored in the pickle: on Unix, Python's os.system
             // belongs to the module posix.
             Case{"os-system.pt", InferenceError::Code::refusedContent, "names posix.system"},
             Case{"builtins-eval.pt", InferenceError::Code::refusedContent, "names builtins.eval"},
             Case{"unknown-opcode.pt", InferenceError::Code::refusedContent, "opcode 0x69"},
             Case{"truncated.pt", InferenceError::Code::damagedFile, "not a readable PyTorch archive"},
             Case{"short-storage.pt", InferenceError::Code::damagedFile, "the storage \"0\" holds 36 bytes"},
             Case{"bomb.pt", InferenceError::Code::damagedFile, "inflate to more than the 268435456 bytes"},
             Case{"no-such.pt", InferenceError::Code::missingFile, ""},
         }) {
        SCOPED_TRACE(c.file);
        test::TemporaryFolder folder;
        try {
            ReDimNetCheckpoint::convert(checkpoints() / c.file, folder.path() / "model");
            // Records the failure without leaving the loop, so the folder is still checked and the
            // remaining files still run.
            ADD_FAILURE() << "converted";
        } catch (const InferenceError& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        // The parent folder is checked, not just `model`, so a partial folder under another name
        // fails too.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

} // namespace
} // namespace corvanel
