#pragma once

#include "CorvanelCore/Logging/FileLog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvanel::test {

// Sends the file log of this test program to a folder of its own and reads the messages back, without
// their time stamps.
class LogLines {
public:
    LogLines() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvanel-log-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a log folder");
        folder_ = pattern;
        // Lines an earlier test left on the log queue would otherwise land in this test's file.
        FileLog::flush();
        FileLog::configure(folder_);
    }
    ~LogLines() {
        FileLog::flush();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::vector<std::string> messages() const {
        FileLog::flush();
        std::vector<std::string> lines;
        std::ifstream in(folder_ / "debug.log");
        std::string line;
        while (std::getline(in, line)) {
            auto close = line.find("] ");
            lines.push_back(close == std::string::npos ? line : line.substr(close + 2));
        }
        return lines;
    }

    // Messages that begin with the prefix.
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& line : messages())
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

private:
    std::filesystem::path folder_;
};

} // namespace corvanel::test
