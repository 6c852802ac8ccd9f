#pragma once

#include <stdexcept>

namespace corvanel::platform {

// A module of ours that could not be opened, or that lacks its factory; `what()` gives the dynamic
// loader's reason. Each feature turns it into an error of its own.
struct SharedModuleUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Our shared modules. Every library a process links is mapped, relocated and initialised before main, and
// a few bring so many libraries behind them (FFmpeg's some ninety) that a launch would pay for them though
// few launches use them. The code of ours that uses such a library lives in a module linked normally
// against it, and the process opens the module when a feature first needs it. A module exports one
// function, its factory, which answers the module's interface: an object of the module's own that lives
// as long as the process.
//
// A module is found in the build's module folder by a program in the build tree, and in the installation's
// lib/corvanel by an installed one. The module stays open for the life of the process. Throws
// SharedModuleUnavailable. Any thread.
void* openSharedModule(const char* file, const char* factory);

// The interface of the module `file`, opened at the first call and kept for the process: one module per
// interface. Throws SharedModuleUnavailable; a later call tries again.
template <typename Interface> Interface& sharedModule(const char* file, const char* factory) {
    using Factory = Interface* (*)();
    static Interface& opened = *reinterpret_cast<Factory>(openSharedModule(file, factory))();
    return opened;
}

// The same, for a feature with an error of its own: a module that cannot be opened throws what
// `unavailable` makes of the loader's reason (a `const char*`), so callers see the feature's error alone.
template <typename Interface, typename Unavailable>
Interface& sharedModule(const char* file, const char* factory, Unavailable unavailable) {
    try {
        return sharedModule<Interface>(file, factory);
    } catch (const SharedModuleUnavailable& error) {
        throw unavailable(error.what());
    }
}

} // namespace corvanel::platform
