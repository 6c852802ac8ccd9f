#pragma once

#include <exception>
#include <string>
#include <utility>

namespace corvanel {

// Every component's error derives from this, so one catch can report any failure with its sentence.
class Error : public std::exception {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

} // namespace corvanel
