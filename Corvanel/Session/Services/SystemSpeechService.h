#pragma once

#include <string>
#include <vector>

namespace corvanel {

// The system speech recognizer that live captions fall back on.
class SystemSpeechService {
public:
    virtual ~SystemSpeechService() = default;
    // The locales ("en_US") its installed speech models cover.
    virtual std::vector<std::string> supportedLocales() = 0;
};

} // namespace corvanel
