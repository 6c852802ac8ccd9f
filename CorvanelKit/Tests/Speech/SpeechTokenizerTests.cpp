#include "CorvanelKit/Speech/SpeechTokenizer.h"

#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"
#include "CorvanelKit/Tests/Speech/Qwen3Vocabulary.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

namespace corvanel {
namespace {

const std::filesystem::path sourceRoot = std::filesystem::path(CORVANEL_FIXTURES) / "../../..";
const std::filesystem::path packageFolder = sourceRoot / "third_party/qwen3-tokenizer";

// The real Qwen3 vocabulary, written out as a model repository writes it.
class RealVocabulary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tokenizer_ = &test::qwen3Tokenizer(); }

    static const SpeechTokenizer* tokenizer_;
};

const SpeechTokenizer* RealVocabulary::tokenizer_ = nullptr;

// The package's own tokenizer, run by node, on the same texts.
std::vector<std::vector<int32_t>> referenceIds(const std::vector<std::string>& texts,
                                               const std::filesystem::path& scratch) {
    auto input = scratch / "texts.json";
    AtomicFile::write(input, nlohmann::json(texts).dump());
    std::string command = "node '" + (sourceRoot / "scripts/qwen3-token-ids.js").string() + "' '" +
                          packageFolder.string() + "' < '" + input.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return nlohmann::json::parse(output).get<std::vector<std::vector<int32_t>>>();
}

TEST_F(RealVocabulary, idsEqualThePackagesOwnTokenizer) {
    const std::vector<std::string> texts = {
        "Hello world",
        "I'll go, we'RE sure it's John's, they'd've",
        "Call 555-0123 at 12:45, 3.14159 or 1,000,000",
        "你好，世界。今天天气很好",
        "日本語のテキストとカタカナ、한국어 문장",
        "emoji 😀👍🏽 and 👨‍👩‍👧 family",
        "line one\nline two\r\n\n   indented\t\ttabs  \n",
        "<|im_start|>system\n<|im_end|>\n<|im_start|>user\n<|audio_start|><|audio_pad|><|audio_pad|><|audio_end|>",
        "language English<asr_text>Hello.<|im_end|><|endoftext|>",
        "cafe\xCC\x81 na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m",
        "  leading and trailing spaces   ",
        "Kubernetes, PostgreSQL and gRPC!!! ???...",
        "",
    };
    test::TemporaryFolder scratch;
    auto expected = referenceIds(texts, scratch.path());
    ASSERT_EQ(expected.size(), texts.size()) << "node could not run the package's tokenizer";
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(tokenizer_->encode(texts[i]), expected[i]) << "text: " << texts[i];
}

TEST_F(RealVocabulary, specialTokensComeFromTheConfig) {
    EXPECT_EQ(tokenizer_->addedTokenId("<|im_start|>"), 151644);
    EXPECT_EQ(tokenizer_->addedTokenId("<|im_end|>"), 151645);
    EXPECT_EQ(tokenizer_->addedTokenId("<|not_a_token|>"), std::nullopt);
    EXPECT_EQ(tokenizer_->tokenId("Ġthe"), 279);
}

TEST_F(RealVocabulary, decodeRoundTripsAndRepairsCutCharacters) {
    for (std::string text : {"Hello world", "你好，世界 😀", "<|im_start|>user\nline\r\n  x<|im_end|>"})
        EXPECT_EQ(tokenizer_->decode(tokenizer_->encode(text)), text);

    // "龘" is spelled by two tokens: either alone is not UTF-8.
    auto ids = tokenizer_->encode("龘");
    ASSERT_GT(ids.size(), 1u);
    EXPECT_EQ(tokenizer_->decode({ids.front()}), "\xEF\xBF\xBD");
    EXPECT_EQ(tokenizer_->decode({ids.front(), 9707}), "\xEF\xBF\xBDHello");
    // Ids past the vocabulary (the embedding's padding rows) are dropped, not a failure.
    EXPECT_EQ(tokenizer_->decode({9707, 151935}), "Hello");
}

TEST(SpeechTokenizer, refusesMissingAndMalformedFiles) {
    test::TemporaryFolder folder;
    try {
        SpeechTokenizer::load(folder.path());
        FAIL() << "loaded without files";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::noSuchFile);
    }

    AtomicFile::write(folder.path() / "vocab.json", R"({"a": 0})");
    AtomicFile::write(folder.path() / "merges.txt", "a b\n");
    AtomicFile::write(folder.path() / "tokenizer_config.json", "{}");
    try {
        // A vocabulary without a token for every byte cannot spell all texts.
        SpeechTokenizer::load(folder.path());
        FAIL() << "loaded a vocabulary without the byte tokens";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), FileError::Code::corruptFile);
        EXPECT_EQ(error.path(), folder.path() / "vocab.json");
    }
}

} // namespace
} // namespace corvanel
