#include "Corvanel/Meeting/SpeakerChipsModel.h"

#include "Corvanel/Meeting/NameSuggestionsModel.h"
#include "Corvanel/Meeting/SpeakerChip.h"

#include <QLocale>
#include <QVariantList>

namespace corvanel {

const SpeakerChipRow* SpeakerChipsModel::row(const std::string& key) const {
    for (const SpeakerChipRow& row : rows())
        if (row.key == key)
            return &row;
    return nullptr;
}

QVariant SpeakerChipsModel::data(const QModelIndex& index, int role) const {
    const SpeakerChipRow* row = rowAt(index);
    if (!row)
        return {};
    const TranscriptPresentation::SpeakerSummary& speaker = row->speaker;
    switch (role) {
    case speakerIDRole: return QString::fromStdString(row->key);
    case nameRole: return QString::fromStdString(speaker.name);
    case colorIndexRole:
        return speaker.colorIndex ? QVariant(static_cast<qlonglong>(*speaker.colorIndex)) : QVariant::fromValue(nullptr);
    case isRenamableRole: return row->isRenamable;
    case originSymbolRole: return QString::fromStdString(SpeakerChip::originSymbol(SpeakerChip::origin(speaker)));
    case helpRole: return SpeakerChip::help(speaker, row->isRenamable);
    // Read at each call, so the label follows a change of the user's locale.
    case accessibleNameRole: return SpeakerChip::accessibilityLabel(speaker, QLocale().name().toStdString());
    case accessibleValueRole: return SpeakerChip::originText(speaker);
    case accessibleHintRole: return row->isRenamable ? tr("Rename this speaker") : QString();
    case includesMicrophoneRole: return speaker.includesMicrophone;
    case formNameRole:
        return QString::fromStdString(speaker.includesMicrophone ? row->yourName.value_or("") : speaker.name);
    case suggestionsRole:
        return speaker.includesMicrophone ? QVariantList() : NameSuggestionsModel::list(row->suggestions);
    case offersYouRole: return row->offersYou;
    case offersNotYouRole: return row->offersNotYou;
    }
    return {};
}

QHash<int, QByteArray> SpeakerChipsModel::roleNames() const {
    return {{speakerIDRole, "speakerID"},
            {nameRole, "name"},
            {colorIndexRole, "colorIndex"},
            {isRenamableRole, "isRenamable"},
            {originSymbolRole, "originSymbol"},
            {helpRole, "help"},
            {accessibleNameRole, "accessibleName"},
            {accessibleValueRole, "accessibleValue"},
            {accessibleHintRole, "accessibleHint"},
            {includesMicrophoneRole, "includesMicrophone"},
            {formNameRole, "formName"},
            {suggestionsRole, "suggestions"},
            {offersYouRole, "offersYou"},
            {offersNotYouRole, "offersNotYou"}};
}

} // namespace corvanel
