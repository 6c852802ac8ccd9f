#pragma once

#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Model/NameSuggestion.h"
#include "CorvanelCore/Model/SpeakerID.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

// What a paragraph's speaker name can do, handed to the paragraph's row by the reader: the speaker's
// identifiers and suggestions, whether the speaker is the user, the speaker turn that a correction would
// move, and the actions that rename, correct or disown the speaker. An empty `notYou` or `correct` is
// absent; `perform` is always given.
struct RenameAction {
    std::vector<SpeakerID> speakers;
    std::vector<NameSuggestion> suggestions;
    // A room recording whose speaker is not the microphone's owner: the form may offer "This is me".
    bool offersYou = false;
    // The speaker is the user: the form edits the user's own name.
    bool namesYou = false;
    // Given with `namesYou`.
    std::optional<std::string> yourName;
    // Only in a room recording when the speaker is the user.
    std::function<void()> notYou;
    // The lines of the turn the paragraph starts; empty when the turn cannot be corrected.
    std::vector<UUID> lines;
    // Moves `lines` to the speaker of the name; only when `lines` is not empty.
    std::function<void(const std::string&)> correct;
    // The speaker already has a name of its own: the form opens for the one paragraph.
    bool correctsByDefault = false;
    // Renames the speaker throughout the meeting.
    std::function<void(const std::string&)> perform;

    // The reader builds a row's action anew each time it builds the row, with new closures: the actions
    // count only by whether they are there, so an unchanged speaker leaves the row equal and unevaluated.
    bool operator==(const RenameAction& other) const;
};

} // namespace corvanel
