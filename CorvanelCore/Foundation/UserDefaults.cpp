#include "CorvanelCore/Foundation/UserDefaults.h"

#include "CorvanelCore/Foundation/AppPaths.h"
#include "CorvanelCore/Foundation/AtomicFile.h"
#include "CorvanelCore/Foundation/FileError.h"
#include "CorvanelCore/Foundation/UserDefaultsChanges.h"

#include <exception>

namespace corvanel {

void UserDefaults::note(std::string line) const {
    if (note_)
        note_(std::move(line));
}

UserDefaults::UserDefaults(std::filesystem::path file, Note noteLine)
    : file_(std::move(file)), note_(std::move(noteLine)) {
    std::string bytes;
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
