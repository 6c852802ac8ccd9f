#include "Corvanel/Shell/InterfaceLanguage.h"

#include "CorvanelCore/Foundation/UserDefaults.h"
#include "CorvanelCore/Logging/FileLog.h"
#include "Platform/Text/LanguageIdentifier.h"
#include "Platform/Text/LocaleDisplayName.h"
#include "Platform/Text/NumericCollator.h"

#include <algorithm>

namespace corvanel {

namespace {

std::string canonicalTag(std::string_view identifier) {
    auto parsed = platform::LanguageIdentifier::parse(identifier);
    return parsed ? parsed->tag() : std::string(identifier);
}

} // namespace

InterfaceLanguage::InterfaceLanguage(UserDefaults& defaults, std::vector<std::string> localizations,
                                     Environment environment)
    : defaults_(defaults), environment_(std::move(environment)) {
    std::erase(localizations, "Base");
    std::vector<std::pair<std::string, std::string>> named;
    for (std::string& identifier : localizations)
        named.emplace_back(interfaceLanguageName(identifier), std::move(identifier));
    const platform::NumericCollator collator;
    std::stable_sort(named.begin(), named.end(),
                     [&](const auto& a, const auto& b) { return collator.less(a.first, b.first); });
    for (auto& entry : named)
        interfaceLanguages_.push_back(std::move(entry.second));
}

std::string InterfaceLanguage::interfaceLanguageName(std::string_view identifier) {
    std::optional<std::string> name = platform::ownLanguageName(identifier);
    return name && !name->empty() ? *name : std::string(identifier);
}

std::optional<std::string> InterfaceLanguage::bestMatch(const std::vector<std::string>& available,
                                                        const std::vector<std::string>& preferences) {
    for (const std::string& preference : preferences) {
        auto wanted = platform::LanguageIdentifier::parse(preference);
        if (!wanted || wanted->language.empty())
            continue;
        const platform::LanguageIdentifier full = wanted->maximal();
        const std::string wantedTag = wanted->tag();
        const std::string* sameScript = nullptr;
        const std::string* sameRegion = nullptr;
        for (const std::string& candidate : available) {
            auto offered = platform::LanguageIdentifier::parse(candidate);
            if (!offered || offered->language != wanted->language)
                continue;
            if (offered->tag() == wantedTag)
                return candidate;
            const platform::LanguageIdentifier offeredFull = offered->maximal();
            if (offeredFull.script != full.script)
                continue;
            if (!sameRegion && offeredFull.region == full.region)
                sameRegion = &candidate;
            if (!sameScript)
                sameScript = &candidate;
        }
        if (sameRegion)
            return *sameRegion;
        if (sameScript)
            return *sameScript;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> InterfaceLanguage::textList(const char* key) const {
    std::optional<JsonValue> stored = defaults_.object(key);
    if (!stored || !stored->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const JsonValue& entry : *stored) {
        if (!entry.is_string())
            return std::nullopt;
        list.push_back(entry.get<std::string>());
    }
    return list;
}

std::optional<std::vector<std::string>> InterfaceLanguage::appLanguageOverride() const {
    return textList(appleLanguagesKey);
}

std::optional<std::string> InterfaceLanguage::chosenInterfaceLanguage() const {
    std::optional<std::vector<std::string>> list = appLanguageOverride();
    if (!list || list->empty())
        return std::nullopt;
    return bestMatch(interfaceLanguages_, {list->front()});
}

std::vector<std::string> InterfaceLanguage::systemLanguageList() const {
    std::vector<std::string> languages = environment_ ? environment_() : std::vector<std::string>{};
    if (!languages.empty())
        return languages;
    return textList(systemLanguagesWhenChosenKey).value_or(std::vector<std::string>{});
}

std::string InterfaceLanguage::systemInterfaceLanguage() const {
    return bestMatch(interfaceLanguages_, systemLanguageList()).value_or("en");
}

std::string InterfaceLanguage::startingLanguage() const {
    if (std::optional<std::vector<std::string>> list = appLanguageOverride(); list && !list->empty())
        if (auto match = bestMatch(interfaceLanguages_, *list))
            return *match;
    return systemInterfaceLanguage();
}

void InterfaceLanguage::applyInterfaceLanguage(const std::optional<std::string>& language) {
    try {
        if (!language) {
            defaults_.remove(appleLanguagesKey);
            defaults_.remove(systemLanguagesWhenChosenKey);
            return;
        }
        const std::vector<std::string> system = systemLanguageList();
        std::string chosen = *language;
        for (const std::string& entry : system)
            if (bestMatch(interfaceLanguages_, {entry}) == *language) {
                chosen = entry;
                break;
            }
        JsonValue order = JsonValue::array({chosen});
        for (const std::string& entry : system)
            if (canonicalTag(entry) != canonicalTag(chosen))
                order.push_back(entry);
        JsonValue systemList = JsonValue::array();
        for (const std::string& entry : system)
            systemList.push_back(entry);
        defaults_.set(appleLanguagesKey, std::move(order));
        defaults_.set(systemLanguagesWhenChosenKey, std::move(systemList));
    } catch (const std::exception& error) {
        FileLog::write(std::string("settings: could not keep the interface language — ") + error.what());
    }
}

} // namespace corvanel
