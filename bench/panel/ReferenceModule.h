#pragma once

#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// A C++ type of the views' module, with a way to make one as the views first meet it, and the bodies of
// those of its functions whose answer changes what is drawn ("(color, opacity) { return ... }" by name).
struct ModuleType {
    const QMetaObject* metaObject = nullptr;
    std::function<std::unique_ptr<QObject>()> make;
    std::map<std::string, std::string> functions;
};

// Writes `folder`/Corvanel, a module that Qt's `qml` runtime imports as `import Corvanel` without our
// plugin. The views are the real QML files (`views`, linked); each C++ type becomes a QML file of its name
// read from its meta-object: the same properties holding what a fresh object holds, the same signals, and
// the same functions, which answer an empty value of their type unless the type gives their body. Painted
// items draw nothing. Throws std::runtime_error for a type that is not a QML element.
void writeReferenceModule(const std::filesystem::path& folder, const std::filesystem::path& views,
                          const std::vector<ModuleType>& types);

} // namespace bench
