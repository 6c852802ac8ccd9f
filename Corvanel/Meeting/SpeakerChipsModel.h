#pragma once

#include "Corvanel/Library/RowListModel.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// Qt 6.4's moc cannot parse the C++20 standard headers these pull in.
#ifndef Q_MOC_RUN
#include "CorvanelCore/Model/NameSuggestion.h"
#include "CorvanelCore/Transcript/TranscriptPresentation.h"
#include <optional>
#include <string>
#include <vector>
#endif

namespace corvanel {

struct SpeakerChipRow {
    std::string key; // the summary's id
    TranscriptPresentation::SpeakerSummary speaker;
    bool isRenamable = false;
    std::vector<NameSuggestion> suggestions;
    // Another speaker's chip of a room recording: its form may offer "This is me".
    bool offersYou = false;
    std::optional<std::string> yourName;
    // The user's own chip of a room recording, on a page that takes "This isn’t me".
    bool offersNotYou = false;

    bool operator==(const SpeakerChipRow&) const = default;
};

// The chips of the meeting header, one per speaker shown, in presentation order. Each row carries what
// its chip shows and what its rename form starts from; rows are told apart by the summary's id, so a new
// presentation or a rename changes only the chips that differ.
class SpeakerChipsModel : public RowListModel<SpeakerChipRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        speakerIDRole = Qt::UserRole + 1, // the summary's id
        nameRole,
        colorIndexRole, // null without one
        isRenamableRole,
        originSymbolRole, // empty for no symbol
        helpRole,
        accessibleNameRole,
        accessibleValueRole,
        accessibleHintRole,
        includesMicrophoneRole,
        // What the chip's rename form starts from.
        formNameRole,
        suggestionsRole, // [{name, kind}]
        offersYouRole,
        offersNotYouRole,
    };
    Q_ENUM(Role)

    using RowListModel::RowListModel;

    void setRows(std::vector<SpeakerChipRow> rows) { replaceRows(std::move(rows)); }
    const SpeakerChipRow* row(const std::string& key) const;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace corvanel
