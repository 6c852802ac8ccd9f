#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

class UserDefaults;

// The language the interface is shown in. The user may run the application in any language it ships a
// translation for, apart from the desktop's, or follow the desktop; the choice takes effect at the next
// launch.
//
// The choice is the "AppleLanguages" list of the user defaults, its first entry being the chosen language,
// kept together with "systemLanguagesWhenChosen", the desktop's list when the choice was made. The
// desktop's list is the environment's languages (LANGUAGE, then the locale variables), which the
// application never changes; the stored list stands in for it only when the environment names none.
//
// Thread-safe as far as the user defaults are; the settings use it on the main thread.
class InterfaceLanguage {
public:
    static constexpr const char* appleLanguagesKey = "AppleLanguages";
    static constexpr const char* systemLanguagesWhenChosenKey = "systemLanguagesWhenChosen";

    using Environment = std::function<std::vector<std::string>()>;

    // `localizations`: the languages the application is shown in, "en" and one per shipped translation.
    // `environment` answers the desktop's languages in order.
    InterfaceLanguage(UserDefaults& defaults, std::vector<std::string> localizations, Environment environment);

    // The localizations ordered by their own names, as a file manager orders names.
    const std::vector<std::string>& interfaceLanguages() const noexcept { return interfaceLanguages_; }
    // The language's name in itself ("Deutsch"), first letter upper-cased by its rules; the identifier
    // when no name is known.
    static std::string interfaceLanguageName(std::string_view identifier);
    // The best of `available` for the preferences in order: the first preference that any of them serves
    // decides. A preference is served by the same identifier, else one of the same language written in the
    // same script, the same region first ("de-DE" takes "de", "zh-TW" takes "zh-Hant" but not "zh-Hans").
    static std::optional<std::string> bestMatch(const std::vector<std::string>& available,
                                                const std::vector<std::string>& preferences);

    // The stored "AppleLanguages" when it is a list of texts.
    std::optional<std::vector<std::string>> appLanguageOverride() const;
    // The language the user chose: the best match for the override's first entry alone; none when the
    // application follows the desktop, the list is empty, or nothing matches.
    std::optional<std::string> chosenInterfaceLanguage() const;
    std::vector<std::string> systemLanguageList() const;
    // The language shown when following the desktop; "en" when nothing matches.
    std::string systemInterfaceLanguage() const;
    // The language a process started now shows: the best match for the override, else for the desktop's
    // list; "en" when nothing matches.
    std::string startingLanguage() const;
    // Stores a choice for the next launch, or removes both keys for none ("Match System"). The chosen
    // language takes the desktop's own form of it when the desktop lists one ("de" as "de-DE").
    void applyInterfaceLanguage(const std::optional<std::string>& language);

private:
    std::optional<std::vector<std::string>> textList(const char* key) const;

    UserDefaults& defaults_;
    std::vector<std::string> interfaceLanguages_;
    Environment environment_;
};

} // namespace corvanel
