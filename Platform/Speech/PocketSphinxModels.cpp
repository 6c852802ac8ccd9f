#include "Platform/Speech/PocketSphinxModels.h"

#include "Platform/Text/LanguageIdentifier.h"

#include <algorithm>
#include <system_error>

namespace corvanel::platform {

namespace {

// The acoustic model is a folder with an "mdef" file, either the language folder itself or one inside it.
bool holdsAcousticModel(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / "mdef", error))
        return true;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && std::filesystem::is_regular_file(it->path() / "mdef", error))
            return true;
    return false;
}

} // namespace

std::vector<std::string> PocketSphinxModels::installedLocales(const std::filesystem::path& root) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error) || !holdsAcousticModel(it->path()))
            continue;
        std::optional<LanguageIdentifier> language = LanguageIdentifier::parse(it->path().filename().string());
        if (!language || language->language.empty())
            continue;
        std::string identifier = language->language;
        if (!language->script.empty())
            identifier += "_" + language->script;
        if (!language->region.empty())
            identifier += "_" + language->region;
        names.push_back(identifier);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace corvanel::platform
