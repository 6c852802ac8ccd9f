#pragma once

#include "CorvanelCore/Foundation/Json.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace corvanel {

// The application's small persisted settings and state: typed values by key in one JSON object, kept in
// "defaults.json" of the configuration folder. A value keeps its JSON type, so a Boolean stored stays a
// Boolean and a reader can tell it from the number 1 or the text "true".
//
// Thread-safe: one lock guards the values. Every change is written through at once (atomically, the
// old file stays when the write fails). A file that is not a JSON object is moved aside to
// "defaults.damaged.json" before the first write replaces it, with a line to the `Note` given, so a
// damaged file is never silently lost; until then its keys read as absent.
class UserDefaults {
public:
    // Receives one line for each unreadable or damaged file found and each file moved aside; the
    // application passes the file log's writer (Foundation sits below logging, so cannot name it).
    using Note = std::function<void(std::string)>;

    explicit UserDefaults(std::filesystem::path file, Note note = {});

    // "<configuration>/defaults.json".
    static std::filesystem::path standardFile();

    std::optional<JsonValue> object(const std::string& key) const;
    // The value when it has that JSON type, else none.
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;

    // Throws FileError when the file cannot be written; the value is then kept in memory only.
    void set(const std::string& key, JsonValue value);
    void remove(const std::string& key);

    const std::filesystem::path& file() const noexcept { return file_; }

private:
    // Makes the change under the lock (`change`, false when it changed nothing, which writes and tells
    // nothing), writes the file and tells the observers of the key.
    void changeAndWrite(const std::string& key, const std::function<bool()>& change);
    void writeLocked();
    void note(std::string line) const;

    std::filesystem::path file_;
    Note note_;
    mutable std::mutex mutex_;
    std::map<std::string, JsonValue> values_;
    bool fileIsDamaged_ = false;
};

} // namespace corvanel
