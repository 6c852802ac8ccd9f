#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel::platform {

// The language models of the system speech recognizer (PocketSphinx) that are installed. Debian's model
// packages put each language in a folder named after it under the model root
// ("/usr/share/pocketsphinx/model/en-us"), holding the acoustic model in a folder of its own (with its
// "mdef" file) beside the dictionary and the language model.
struct PocketSphinxModels {
    static constexpr const char* defaultRoot = "/usr/share/pocketsphinx/model";

    // The locale identifiers ("en_US") of the languages whose folder holds an acoustic model, in name
    // order. Empty when the root is missing or unreadable; folders whose name is no language are skipped.
    static std::vector<std::string> installedLocales(const std::filesystem::path& root = defaultRoot);

    // The files a recognizer for one language reads.
    struct Model {
        std::filesystem::path acousticModel; // the folder with "mdef"
        std::filesystem::path dictionary;    // the pronunciation dictionary (".dict")
        std::filesystem::path languageModel; // the word language model (".lm.bin", else ".lm"), not the phone one
        bool operator==(const Model&) const = default;
    };

    // The model of the locale ("en_US", or the same locale in BCP 47), or none when its folder lacks an
    // acoustic model, a dictionary or a language model.
    static std::optional<Model> model(const std::string& locale, const std::filesystem::path& root = defaultRoot);
};

} // namespace corvanel::platform
