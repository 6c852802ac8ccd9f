#pragma once

#include "CorvanelCore/Tests/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvanel::test {

// Fixtures that numpy writes when the tests run: each script runs once per test program, into a folder that
// lives until the program ends; the result is the script's output path.
// `fixtureFolder` is the scripts' folder below the fixtures.
inline std::filesystem::path numpyOutput(const std::string& script, const std::string& fixtureFolder = "Inference") {
    static TemporaryFolder folder;
    const auto output = folder.path() / (fixtureFolder + "-" + script);
    if (!std::filesystem::exists(output)) {
        const std::string command = std::string("'") + CORVANEL_PYTHON + "' -B '" + CORVANEL_FIXTURES + "/" +
                                    fixtureFolder + "/" + script + ".py' '" + output.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("numpy fixture script failed: " + command);
    }
    return output;
}

} // namespace corvanel::test
