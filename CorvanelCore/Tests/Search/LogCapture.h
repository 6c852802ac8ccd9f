#pragma once

#include "CorvanelCore/Logging/FileLog.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvanel::test {

// Sends the file log into `folder` for one test and reads back what was written.
class LogCapture {
public:
    explicit LogCapture(const std::filesystem::path& folder) { FileLog::configure(folder / "logs"); }

    std::string text() const {
        FileLog::flush();
        std::ifstream in(FileLog::url(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    bool contains(const std::string& line) const { return text().find(line) != std::string::npos; }
};

} // namespace corvanel::test
