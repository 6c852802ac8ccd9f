#pragma once

#include "CorvanelCore/Foundation/Date.h"
#include "CorvanelCore/Foundation/Json.h"
#include "CorvanelCore/Foundation/UUID.h"
#include "CorvanelCore/Transcript/Vocabulary.h"
#include "CorvanelSync/Records/Clocked.h"
#include "CorvanelSync/Records/RecordBody.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanel {

// The payload of "word.<UUID>": one custom vocabulary word. Only its removal is clocked: the text and
// the date never change once a word exists.
struct WordRecord {
    std::int64_t schema = RecordBody::schemaVersion;
    std::string text;
    Date added;
    Clocked<bool> removed;

    WordRecord() = default;
    WordRecord(std::string text, Date added, Clocked<bool> removed);

    // The fetched side's text and date, the removal merged three ways.
    static WordRecord merge(const std::optional<WordRecord>& agreed, const WordRecord& local,
                            const WordRecord& remote);

    // None once removed.
    std::optional<Vocabulary::Word> word(const UUID& id) const;

    // Every key is written and required.
    JsonValue json() const;
    static WordRecord fromJson(const JsonValue& value, const std::string& where);

    bool operator==(const WordRecord&) const = default;
};

} // namespace corvanel
