#include "CorvanelCore/Foundation/UserDefaults.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/UserDefaultsChanges.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <system_error>

namespace corvanel {

void UserDefaults::note(std::string line) const {
    if (note_)
        note_(std::move(line));
}

namespace {

// A file past either limit is taken for damaged, before it is read or parsed. The application's own
// settings take a few kilobytes and nest three levels deep; these leave room for every list it keeps
// (recent folders, window places) many times over.
constexpr std::uintmax_t maxFileBytes = 1024 * 1024;
constexpr std::size_t maxDepth = 64;

// The deepest nesting of arrays and objects in JSON text, counted without parsing it; strings are skipped.
std::size_t nestingDepth(std::string_view bytes) {
    std::size_t depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

UserDefaults::UserDefaults(std::filesystem::path file, Note noteLine)
    : file_(std::move(file)), note_(std::move(noteLine)) {
    std::string bytes;
    std::error_code sizeError;
    if (const std::uintmax_t size = std::filesystem::file_size(file_, sizeError); !sizeError && size > maxFileBytes) {
        fileIsDamaged_ = true;
        note("settings: " + file_.filename().string() + " is damaged and was left as it is — it holds " +
             std::to_string(size) + " bytes, more than settings ever take");
        return;
    }
    try {
        bytes = AtomicFile::read(file_);
    } catch (const FileError& error) {
        if (error.code() != FileError::Code::noSuchFile) {
            fileIsDamaged_ = true;
            note("settings: " + file_.filename().string() + " could not be read — " + error.message());
        }
        return;
    }
    try {
        // Checked before parsing: the parsed values are freed one level within another.
        if (nestingDepth(bytes) > maxDepth)
            throw DecodingError(DecodingError::Code::dataCorrupted,
                                "nested more than " + std::to_string(maxDepth) + " levels deep");
        JsonValue parsed = JsonObject::parse(bytes);
        if (!parsed.is_object())
            throw DecodingError(DecodingError::Code::typeMismatch, "not an object");
        for (auto& [key, value] : parsed.items())
            values_[key] = value;
    } catch (const std::exception& error) {
        fileIsDamaged_ = true;
        note("settings: " + file_.filename().string() + " is damaged and was left as it is — " +
                       error.what());
    }
}

std::filesystem::path UserDefaults::standardFile() { return AppPaths::configuration() / "defaults.json"; }

std::optional<JsonValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_number_integer())
        return std::nullopt;
    return value->get<std::int64_t>();
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

void UserDefaults::set(const std::string& key, JsonValue value) {
    changeAndWrite(key, [&] {
        values_[key] = std::move(value);
        return true;
    });
}

void UserDefaults::remove(const std::string& key) {
    changeAndWrite(key, [&] { return values_.erase(key) > 0; });
}

void UserDefaults::changeAndWrite(const std::string& key, const std::function<bool()>& change) {
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        if (!change())
            return;
        try {
            writeLocked();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The value changed in memory even when the file kept the old one.
    UserDefaultsChanges::post(*this, key);
    if (failure)
        std::rethrow_exception(failure);
}

void UserDefaults::writeLocked() {
    AppPaths::createPrivateDirectories(file_.parent_path());
    if (fileIsDamaged_) {
        std::error_code failed;
        auto aside = file_.parent_path() / (file_.stem().string() + ".damaged" + file_.extension().string());
        std::filesystem::rename(file_, aside, failed);
        if (failed)
            throw FileError::fromErrno(failed.value(), aside, "rename");
        note("settings: moved the damaged " + file_.filename().string() + " aside to " +
                       aside.filename().string());
        fileIsDamaged_ = false;
    }
    JsonValue document = JsonValue::object();
    for (const auto& [key, value] : values_)
        document[key] = value;
    AtomicFile::write(file_, JsonWriter::pretty(document));
}

} // namespace corvanel
