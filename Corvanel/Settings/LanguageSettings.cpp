/*
 * Keeps the chosen language and the language of the next launch in step, and lets a relaunch
 * through only while the pass queue is idle. A choice from the picker and the pane's coming on
 * screen both end in setShownLanguage, which compares with the cached values and signals only real
 * changes. The busy state is not cached: each call reads it from the queue, whose two signals are
 * passed on so that bindings ask again.
 */
#include "Corvanel/Settings/LanguageSettings.h"

#include "Corvanel/Session/PassQueue.h"

#include <algorithm>

namespace corvanel {

// Members are built in the order the class declares them: languages_ and language_ read
// interfaceLanguage_, and nextLanguage() reads both language_ and interfaceLanguage_, so
// nextLanguage_ has to stay behind them.
LanguageSettings::LanguageSettings(InterfaceLanguage language, std::string launchLanguage, PassQueue& passes,
                                   std::function<void()> relaunch, QObject* parent)
    : QObject(parent), interfaceLanguage_(std::move(language)), launchLanguage_(std::move(launchLanguage)),
      passes_(passes), relaunch_(std::move(relaunch)),
      languages_(std::make_unique<InterfaceLanguageModel>(interfaceLanguage_.interfaceLanguages())),
      language_(interfaceLanguage_.chosenInterfaceLanguage()), nextLanguage_(nextLanguage()) {
    connect(&passes_, &PassQueue::holdsChanged, this, &LanguageSettings::canRelaunchChanged);
    connect(&passes_, &PassQueue::passMeetingIDsChanged, this, &LanguageSettings::canRelaunchChanged);
}

LanguageSettings::~LanguageSettings() = default;

QString LanguageSettings::languageText() const {
    return language_ ? QString::fromStdString(*language_) : QString();
}

void LanguageSettings::setLanguage(const std::optional<std::string>& language) {
    const std::vector<std::string>& offered = interfaceLanguage_.interfaceLanguages();
    if (language && std::find(offered.begin(), offered.end(), *language) == offered.end())
        return;
    interfaceLanguage_.applyInterfaceLanguage(language);
    setShownLanguage(language);
}

void LanguageSettings::setLanguageText(const QString& language) {
    setLanguage(language.isEmpty() ? std::nullopt : std::optional<std::string>(language.toStdString()));
}

QString LanguageSettings::launchLanguageText() const { return QString::fromStdString(launchLanguage_); }

std::string LanguageSettings::nextLanguage() const {
    return language_ ? *language_ : interfaceLanguage_.systemInterfaceLanguage();
}

QString LanguageSettings::nextLanguageText() const { return QString::fromStdString(nextLanguage_); }

QString LanguageSettings::nextLanguageName() const {
    return QString::fromStdString(InterfaceLanguage::interfaceLanguageName(nextLanguage_));
}

bool LanguageSettings::isBusy(const PassQueue& passes) {
    const PassQueue::Holds holds = passes.holds();
    return !passes.passMeetingIDs().empty() || holds.contains(PassQueue::Holds::recording()) ||
           holds.contains(PassQueue::Holds::libraryImport()) || holds.contains(PassQueue::Holds::modelRemoval());
}

bool LanguageSettings::canRelaunch() const { return !isBusy(passes_); }

QString LanguageSettings::relaunchHelp() const {
    return canRelaunch() ? QString() : tr("Available once Corvanel isn’t recording or transcribing");
}

void LanguageSettings::appear() { setShownLanguage(interfaceLanguage_.chosenInterfaceLanguage()); }

void LanguageSettings::relaunch() {
    // Asked again at the moment of the call, as the queue may have become busy since the button
    // was last enabled. Calling an empty std::function would throw, hence the second test.
    if (canRelaunch() && relaunch_)
        relaunch_();
}

void LanguageSettings::setShownLanguage(std::optional<std::string> language) {
    // Compared before the move on the next line, after which `language` no longer holds a
    // dependable value.
    const bool changed = language != language_;
    language_ = std::move(language);
    if (changed)
        emit languageChanged();
    // The desktop's languages may have changed since the pane was last shown.
    if (std::string next = nextLanguage(); next != nextLanguage_) {
        nextLanguage_ = std::move(next);
        emit nextLanguageChanged();
    }
}

} // namespace corvanel
