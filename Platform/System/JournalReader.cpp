#include "Platform/System/JournalReader.h"

#include <systemd/sd-journal.h>

#include <cstring>
#include <memory>

namespace corvanel::platform {

namespace {

std::string failure(const char* what, int code) { return std::string(what) + ": " + std::strerror(-code); }

// The value of one field of the current entry, empty when the entry has none.
std::string field(sd_journal* journal, const char* name) {
    const void* data = nullptr;
    size_t length = 0;
    if (sd_journal_get_data(journal, name, &data, &length) < 0)
        return {};
    std::string_view text(static_cast<const char*>(data), length);
    auto equals = text.find('=');
    return equals == std::string_view::npos ? std::string() : std::string(text.substr(equals + 1));
}

} // namespace

std::vector<JournalReader::Entry> JournalReader::read(const std::string& identifier, uid_t uid,
                                                      std::chrono::system_clock::time_point since,
                                                      const std::vector<std::filesystem::path>& files) {
    sd_journal* opened = nullptr;
    int code = 0;
    if (files.empty()) {
        code = sd_journal_open(&opened, SD_JOURNAL_LOCAL_ONLY);
    } else {
        std::vector<const char*> paths;
        for (const auto& file : files)
            paths.push_back(file.c_str());
        paths.push_back(nullptr);
        code = sd_journal_open_files(&opened, paths.data(), 0);
    }
    if (code < 0)
        throw JournalReadError(failure("The system log could not be opened", code));
    std::unique_ptr<sd_journal, decltype(&sd_journal_close)> journal(opened, sd_journal_close);

    // Whole messages, however long.
    sd_journal_set_data_threshold(journal.get(), 0);
    std::string identifierMatch = "SYSLOG_IDENTIFIER=" + identifier;
    std::string uidMatch = "_UID=" + std::to_string(uid);
    if ((code = sd_journal_add_match(journal.get(), identifierMatch.data(), identifierMatch.size())) < 0 ||
        (code = sd_journal_add_match(journal.get(), uidMatch.data(), uidMatch.size())) < 0)
        throw JournalReadError(failure("The system log could not be searched", code));

    auto sinceMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(since.time_since_epoch()).count();
    if (sinceMicroseconds < 0)
        sinceMicroseconds = 0;
    if ((code = sd_journal_seek_realtime_usec(journal.get(), static_cast<uint64_t>(sinceMicroseconds))) < 0)
        throw JournalReadError(failure("The system log could not be read", code));

    std::vector<Entry> entries;
    while ((code = sd_journal_next(journal.get())) > 0) {
        uint64_t microseconds = 0;
        if (sd_journal_get_realtime_usec(journal.get(), &microseconds) < 0)
            continue;
        // Seeking lands near the time; entries of several files interleave only from there on.
        if (static_cast<int64_t>(microseconds) < sinceMicroseconds)
            continue;
        entries.push_back(Entry{std::chrono::system_clock::time_point(std::chrono::microseconds(microseconds)),
                                field(journal.get(), "SYSLOG_IDENTIFIER"), field(journal.get(), "CATEGORY"),
                                field(journal.get(), "MESSAGE")});
    }
    if (code < 0)
        throw JournalReadError(failure("The system log could not be read", code));
    return entries;
}

} // namespace corvanel::platform
