#include "Platform/Speech/PocketSphinxModels.h"
#include "Platform/Speech/SpeechRecognizer.h"
#include "Platform/Text/LocaleDisplayName.h"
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

TEST(PocketSphinxModelsTest, FindsTheFilesOfALocalesModel) {
    test::TemporaryFolder folder;
    const std::filesystem::path root = folder.path() / "model";
    touch(root / "en-us" / "en-us" / "mdef");
    touch(root / "en-us" / "cmudict-en-us.dict");
    touch(root / "en-us" / "en-us-phone.lm.bin");
    touch(root / "en-us" / "en-us.lm.bin");
    // A language without its language model is no model.
    touch(root / "de-de" / "de" / "mdef");
    touch(root / "de-de" / "de.dict");
    const PocketSphinxModels::Model english{root / "en-us" / "en-us", root / "en-us" / "cmudict-en-us.dict",
                                            root / "en-us" / "en-us.lm.bin"};
    EXPECT_EQ(PocketSphinxModels::model("en_US", root), english);
    EXPECT_EQ(PocketSphinxModels::model("en-US", root), english);
    EXPECT_FALSE(PocketSphinxModels::model("en_GB", root));
    EXPECT_FALSE(PocketSphinxModels::model("de_DE", root));
    EXPECT_FALSE(PocketSphinxModels::model("not a locale", root));
}

TEST(PocketSphinxModelsTest, AModelThatCannotBeReadIsAnErrorNotACrash) {
    test::TemporaryFolder folder;
    touch(folder.path() / "en-us" / "en-us" / "mdef");
    touch(folder.path() / "en-us" / "en.dict");
    touch(folder.path() / "en-us" / "en.lm.bin");
    const std::optional<PocketSphinxModels::Model> broken = PocketSphinxModels::model("en_US", folder.path());
    ASSERT_TRUE(broken);
    EXPECT_THROW(SpeechRecognizer::open(*broken), SpeechRecognizerError);
}

TEST(LocaleDisplayNameTest, NamesLocalesAsPeopleReadThem) {
    EXPECT_EQ(localeDisplayName("en_US", "en"), "English (United States)");
    EXPECT_EQ(localeDisplayName("de-DE", "en"), "German (Germany)");
    EXPECT_EQ(localeDisplayName("fr_FR", "de"), "Französisch (Frankreich)");
    EXPECT_FALSE(localeDisplayName("", "en"));
}

} // namespace
} // namespace corvanel::platform
