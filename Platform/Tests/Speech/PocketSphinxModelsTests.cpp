#include "Platform/Speech/PocketSphinxModels.h"
#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace corvanel::platform {
namespace {

void touch(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

TEST(PocketSphinxModelsTest, NamesTheLanguagesWhoseFolderHoldsAnAcousticModel) {
    test::TemporaryFolder folder;
    const std::filesystem::path root = folder.path() / "model";
    // Debian's layout: the acoustic model in a folder of its own beside the dictionary.
    touch(root / "en-us" / "en-us" / "mdef");
    touch(root / "en-us" / "cmudict-en-us.dict");
    // An acoustic model right in the language folder counts too.
    touch(root / "de" / "mdef");
    // A dictionary without an acoustic model, a folder that is no language, and a loose file do not.
    touch(root / "fr-fr" / "fr.dict");
    touch(root / "not a language" / "mdef");
    touch(root / "es-es");
    EXPECT_EQ(PocketSphinxModels::installedLocales(root), (std::vector<std::string>{"de", "en_US"}));
    EXPECT_TRUE(PocketSphinxModels::installedLocales(folder.path() / "missing").empty());
}

} // namespace
} // namespace corvanel::platform
