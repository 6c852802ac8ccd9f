#pragma once

#include <string>
#include <string_view>

namespace corvanel::platform {

// What the language module (Platform/Modules/Cld2) does for the rest of the system: ask CLD2 which
// language a text is written in (LanguageIdentifier::prevailing). CLD2 brings some 4,600 relocations and
// 1.5 MB of tables to every start for a question the application asks once a launch, in the background,
// so the code that calls it is a module of ours, opened at the first question.
//
// Any thread.
class LanguageRecognizer {
public:
    // The module's recogniser, opened at the first call. Throws std::runtime_error naming the loader's
    // reason when the module or CLD2 cannot be loaded; a later call tries again.
    static LanguageRecognizer& shared();

    // CLD2's code for the language most of `text` is written in ("en", "zh-Hant"); empty for text without
    // letters or when CLD2 cannot tell. `text` is well-formed UTF-8 of at most INT_MAX bytes.
    virtual std::string prevailing(std::string_view text) = 0;

protected:
    ~LanguageRecognizer() = default;
};

} // namespace corvanel::platform
