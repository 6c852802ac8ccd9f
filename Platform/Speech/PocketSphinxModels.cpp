/*
 * Finds speech models on disk by walking the language folders under a root, with nothing cached
 * between calls. Both public methods parse a folder's name as a language: `installedLocales` turns
 * it back into an identifier, and `model` compares it with the locale asked for. File system
 * errors go into an error code, so a folder that can't be read ends its scan with whatever was
 * found before.
 */
#include "Platform/Speech/PocketSphinxModels.h"

#include "Platform/Text/LanguageIdentifier.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <system_error>

namespace corvanel::platform {

namespace {

// The acoustic model is a folder with an "mdef" file, either the language folder itself or one inside it.
std::optional<std::filesystem::path> acousticModelIn(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / "mdef", error))
        return folder;
    std::vector<std::filesystem::path> found;
    // The loop's condition sees the error left by opening or advancing the iterator, since
    // `increment` sets it afresh. A subfolder without "mdef" therefore doesn't end the scan, even
    // if the probe leaves an error behind.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && std::filesystem::is_regular_file(it->path() / "mdef", error))
            found.push_back(it->path());
    if (found.empty())
        return std::nullopt;
    // Directory order is unspecified; sorting makes the choice repeatable when several subfolders
    // qualify.
    std::sort(found.begin(), found.end());
    return found.front();
}

bool holdsAcousticModel(const std::filesystem::path& folder) { return acousticModelIn(folder).has_value(); }

// Rebuilds the identifier from the parsed parts with underscores, leaving out empty ones: zh, Hant
// and TW give "zh_Hant_TW", en and US give "en_US".
std::optional<std::string> localeOfFolder(const std::filesystem::path& folder) {
    std::optional<LanguageIdentifier> language = LanguageIdentifier::parse(folder.filename().string());
    if (!language || language->language.empty())
        return std::nullopt;
    std::string identifier = language->language;
    if (!language->script.empty())
        identifier += "_" + language->script;
    if (!language->region.empty())
        identifier += "_" + language->region;
    return identifier;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The first file of the folder, in name order, that ends with one of the suffixes (the earlier suffix
// preferred) and is no phone model ("en-us-phone.lm.bin" lies beside the word model).
std::optional<std::filesystem::path> fileEndingWith(const std::filesystem::path& folder,
                                                    std::initializer_list<const char*> suffixes) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path());
    std::sort(files.begin(), files.end());
    // Suffixes are the outer loop, so with "a.lm" and "b.lm.bin" in the folder and ".lm.bin"
    // listed first, the second file wins despite the name order.
    for (const char* suffix : suffixes)
        for (const std::filesystem::path& file : files) {
            const std::string name = file.filename().string();
            if (endsWith(name, suffix) && name.find("-phone") == std::string::npos)
                return file;
        }
    return std::nullopt;
}

} // namespace

std::vector<std::string> PocketSphinxModels::installedLocales(const std::filesystem::path& root) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error) || !holdsAcousticModel(it->path()))
            continue;
        if (std::optional<std::string> identifier = localeOfFolder(it->path()))
            names.push_back(*identifier);
    }
    std::sort(names.begin(), names.end());
    // Two folder names may parse to one identifier; `unique` drops only neighbours, so it needs
    // the sort before it.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<PocketSphinxModels::Model> PocketSphinxModels::model(const std::string& locale,
                                                                  const std::filesystem::path& root) {
    std::optional<LanguageIdentifier> wanted = LanguageIdentifier::parse(locale);
    if (!wanted || wanted->language.empty())
        return std::nullopt;
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error))
            folders.push_back(it->path());
    std::sort(folders.begin(), folders.end());
    for (const std::filesystem::path& folder : folders) {
        std::optional<LanguageIdentifier> language = LanguageIdentifier::parse(folder.filename().string());
        if (!language || language->tag() != wanted->tag())
            continue;
        std::optional<std::filesystem::path> acoustic = acousticModelIn(folder);
        std::optional<std::filesystem::path> dictionary = fileEndingWith(folder, {".dict", ".dic"});
        std::optional<std::filesystem::path> words = fileEndingWith(folder, {".lm.bin", ".lm", ".lm.DMP"});
        // A matching folder that lacks one of the three doesn't end the search: a later folder
        // with the same tag may still be complete.
        if (acoustic && dictionary && words)
            return Model{*acoustic, *dictionary, *words};
    }
    return std::nullopt;
}

} // namespace corvanel::platform
