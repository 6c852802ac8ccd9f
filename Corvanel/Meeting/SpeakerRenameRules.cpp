#include "Corvanel/Meeting/SpeakerRenameRules.h"

#include "Corvanel/Shell/ShellTexts.h"
#include "CorvanelCore/Foundation/TrimmedText.h"
#include "CorvanelCore/Speakers/RememberedVoice.h"
#include "Platform/Text/LocaleCase.h"

#include <QLocale>
#include <QVariantMap>

#include <set>

namespace corvanel {
namespace {

constexpr std::size_t shownLimit = 8;

std::optional<NameSuggestion::Kind> kindNamed(const QString& text) {
    for (NameSuggestion::Kind kind : {NameSuggestion::Kind::calledAs, NameSuggestion::Kind::soundsLike,
                                      NameSuggestion::Kind::inMeeting, NameSuggestion::Kind::invited})
        if (text.toStdString() == NameSuggestionsModel::kindName(kind))
            return kind;
    return std::nullopt;
}

} // namespace

SpeakerRenameRules::SpeakerRenameRules(QObject* parent) : QObject(parent), shown_(this) {
    connect(this, &SpeakerRenameRules::inputsChanged, this, &SpeakerRenameRules::update);
    connect(this, &SpeakerRenameRules::draftChanged, this, &SpeakerRenameRules::update);
    connect(this, &SpeakerRenameRules::scopeChanged, this, &SpeakerRenameRules::update);
    update();
}

void SpeakerRenameRules::setName(const QString& name) {
    if (name.toStdString() == name_)
        return;
    name_ = name.toStdString();
    emit inputsChanged();
}

void SpeakerRenameRules::setSuggestions(std::vector<NameSuggestion> suggestions) {
    if (suggestions == suggestions_)
        return;
    suggestions_ = std::move(suggestions);
    emit inputsChanged();
}

QVariantList SpeakerRenameRules::suggestionList() const {
    return NameSuggestionsModel::list(suggestions_);
}

void SpeakerRenameRules::setSuggestionList(const QVariantList& list) {
    std::vector<NameSuggestion> made;
    for (const QVariant& entry : list) {
        const QVariantMap map = entry.toMap();
        // A kind the form does not know would get no caption: such an entry is not offered.
        if (std::optional<NameSuggestion::Kind> kind = kindNamed(map.value(QStringLiteral("kind")).toString()))
            made.push_back({map.value(QStringLiteral("name")).toString().toStdString(), *kind});
    }
    setSuggestions(std::move(made));
}

void SpeakerRenameRules::setHint(const QString& hint) {
    if (hint == hint_)
        return;
    hint_ = hint;
    emit inputsChanged();
}

void SpeakerRenameRules::setFlag(bool& field, bool value) {
    if (value == field)
        return;
    field = value;
    emit inputsChanged();
}

void SpeakerRenameRules::setOffersYou(bool offers) { setFlag(offersYou_, offers); }
void SpeakerRenameRules::setNamesYou(bool names) { setFlag(namesYou_, names); }
void SpeakerRenameRules::setOffersNotYou(bool offers) { setFlag(offersNotYou_, offers); }
void SpeakerRenameRules::setOffersCorrection(bool offers) { setFlag(offersCorrection_, offers); }
void SpeakerRenameRules::setCorrectsByDefault(bool corrects) { setFlag(correctsByDefault_, corrects); }

void SpeakerRenameRules::setDraft(const QString& draft) {
    if (draft == draft_)
        return;
    draft_ = draft;
    emit draftChanged();
}

void SpeakerRenameRules::setScope(Scope scope) {
    if (scope == scope_)
        return;
    scope_ = scope;
    emit scopeChanged();
}

QString SpeakerRenameRules::scopeName() const {
    return scope_ == Scope::paragraph ? QStringLiteral("paragraph") : QStringLiteral("meeting");
}

void SpeakerRenameRules::setScopeName(const QString& name) {
    if (name == QStringLiteral("paragraph"))
        setScope(Scope::paragraph);
    else if (name == QStringLiteral("meeting"))
        setScope(Scope::meeting);
}

QString SpeakerRenameRules::title() const { return namesYou_ ? tr("Your Name") : tr("Rename Speaker"); }

QString SpeakerRenameRules::placeholder() const { return namesYou_ ? tr("Your name") : tr("Name"); }

std::string SpeakerRenameRules::enteredName() const { return trimmedText(draft_.toStdString()); }

bool SpeakerRenameRules::typed() const {
    const std::string entered = enteredName();
    return !entered.empty() && entered != name_;
}

bool SpeakerRenameRules::offersThisIsMe() const {
    const std::string entered = enteredName();
    return offersYou_ && !namesYou_ && !isYouName(name_) && (entered.empty() || entered == name_);
}

QString SpeakerRenameRules::shownHint() const {
    if (namesYou_)
        return tr("Every meeting shows you by this name.");
    if (offersCorrection_)
        return scope_ == Scope::meeting
                   ? tr("Everything this speaker said in this meeting takes this name, and Corvanel learns their "
                        "voice by it. Another speaker’s name merges the two.")
                   : tr("Only this paragraph becomes theirs. The rest stays as it is.");
    return hint_;
}

bool SpeakerRenameRules::canRename() const {
    const std::string entered = enteredName();
    return namesYou_ ? entered != name_ : !entered.empty();
}

bool SpeakerRenameRules::showsRows() const {
    return offersThisIsMe() || offersNotYou_ || shown_.rowCount() > 0;
}

std::vector<NameSuggestion> SpeakerRenameRules::shownSuggestions() const {
    std::set<std::string> seen{RememberedVoice::key(name_)};
    const bool narrows = typed();
    const std::string entered = enteredName();
    const std::string locale = QLocale().name().toStdString();
    std::vector<NameSuggestion> shown;
    for (const NameSuggestion& suggestion : suggestions_) {
        // Every suggestion's folded name counts as seen, also one the typed text then hides, so that a
        // later suggestion that folds alike does not take its place.
        if (!seen.insert(RememberedVoice::key(suggestion.name)).second)
            continue;
        if (narrows && !platform::LocaleCase::contains(suggestion.name, entered, locale))
            continue;
        shown.push_back(suggestion);
        if (shown.size() == shownLimit)
            break;
    }
    return shown;
}

void SpeakerRenameRules::start() {
    setDraft(name());
    setScope(offersCorrection_ && correctsByDefault_ ? Scope::paragraph : Scope::meeting);
}

bool SpeakerRenameRules::submit() {
    const std::string entered = enteredName();
    if (!namesYou_ && entered.empty())
        return false;
    emit dismissed();
    choose(entered);
    return true;
}

void SpeakerRenameRules::cancel() { emit dismissed(); }

void SpeakerRenameRules::chooseThisIsMe() {
    emit dismissed();
    choose(std::string(RememberedVoice::yourName));
}

void SpeakerRenameRules::chooseSuggestion(const QString& name) {
    emit dismissed();
    choose(name.toStdString());
}

void SpeakerRenameRules::sayNotYou() {
    emit dismissed();
    emit notYouChosen();
}

void SpeakerRenameRules::choose(const std::string& chosen) {
    if (offersCorrection_ && scope_ == Scope::paragraph) {
        const std::string target = isYouName(chosen) ? std::string(RememberedVoice::yourName) : chosen;
        if (RememberedVoice::key(target) != RememberedVoice::key(name_))
            emit corrected(QString::fromStdString(target));
        return;
    }
    if (chosen != name_)
        emit renamed(QString::fromStdString(chosen));
}

void SpeakerRenameRules::update() {
    shown_.setSuggestions(shownSuggestions());
    const Shown now{title(), placeholder(), shownHint(), formWidth(), offersThisIsMe(), canRename(), showsRows()};
    if (now == lastShown_)
        return;
    lastShown_ = now;
    emit shownChanged();
}

} // namespace corvanel
