#pragma once

#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace corvanel::platform {

// A library that could not be opened, or that lacks a function we call; `what()` gives the dynamic loader's
// reason. Each feature turns it into an error of its own.
struct SharedLibraryUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Libraries opened when a feature first calls them rather than linked. Every library a process links is
// mapped, relocated and searched for symbols before main, and the libraries for sound, audio files,
// archives, cryptography and the rest cost a launch of the panel several milliseconds, though most launches
// call few of them. The handles stay open for the life of the process. Any thread.
//
// The usual shape: a struct of pointers declared with `CORVANEL_FUNCTION_POINTER`, so each has the type its
// header gives, filled by `resolve` in a function-local static. An initialiser that throws leaves the static
// unset, so a later call tries again.
class SharedLibraries {
public:
    // Opens each library in turn, with its own dependencies. Throws SharedLibraryUnavailable.
    explicit SharedLibraries(std::initializer_list<const char*> names);

    // The named function from the first library that has it. Throws SharedLibraryUnavailable.
    void* function(const char* name) const;

    template <typename Function>
    void resolve(Function*& pointer, const char* name) const {
        pointer = reinterpret_cast<Function*>(function(name));
    }

private:
    std::vector<void*> handles_;
};

} // namespace corvanel::platform

// A member pointer with the type that the function's own declaration gives it.
#define CORVANEL_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
