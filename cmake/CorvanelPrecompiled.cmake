# corvanel_precompiled(<target> [STANDARD] [FOUNDATION] [QT] [TESTS])
# Nearly every translation unit parses the same few hundred thousand lines of the standard library's, Qt's
# and GoogleTest's headers before its own code; a precompiled header parses them once a target. No target
# reuses another's: GCC refuses a header made under any other definition on the command line (each test
# program's fixtures folder, Core's simdjson settings) and quietly parses the text instead.
# - STANDARD: the standard headers most of our files include;
# - FOUNDATION: Core's errors, identifiers, dates, JSON and log, which most files above Platform include;
# - QT: the Qt Core, Gui, Qml and Quick headers of the application's types;
# - TESTS: GoogleTest and the test helpers most cases use.
# Every header is named in angle brackets, found by the include path: CMake writes such a name into the header
# it generates as it stands, where a path would be the clone's own and keep the header, and with it every
# object of the target, out of the compiler cache of another clone.
# Sources with options of their own (an -O3 or a -ffast-math file) do not use the header, which was made
# with other options; nor do those that set themselves before the headers it holds (a file that must include
# GLib before Qt's `signals` keyword), which mark themselves SKIP_PRECOMPILE_HEADERS.
option(CORVANEL_PRECOMPILED_HEADERS "Compile each target's common headers once (the sanitizer build's default)"
  ${CORVANEL_SANITIZE})

set(CORVANEL_PCH_STANDARD <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef>
  <cstdint> <cstdio> <cstdlib> <cstring> <exception> <filesystem> <fstream> <functional> <limits> <map>
  <memory> <mutex> <optional> <set> <span> <sstream> <stdexcept> <stop_token> <string> <string_view>
  <thread> <unordered_map> <unordered_set> <utility> <vector>)
set(CORVANEL_PCH_FOUNDATION <CorvanelCore/Foundation/AtomicFile.h> <CorvanelCore/Foundation/Cancellation.h>
  <CorvanelCore/Foundation/Date.h> <CorvanelCore/Foundation/Error.h> <CorvanelCore/Foundation/FileError.h>
  <CorvanelCore/Foundation/Json.h> <CorvanelCore/Foundation/UUID.h> <CorvanelCore/Logging/FileLog.h>)
set(CORVANEL_PCH_QT <QObject> <QString> <QStringList> <QVariant> <QVariantList> <QVariantMap> <QPointer>
  <QTimer> <QAbstractListModel> <QGuiApplication> <QQmlEngine> <QQuickItem> <QtQml/qqmlregistration.h>)
set(CORVANEL_PCH_TESTS <gtest/gtest.h> <CorvanelCore/Tests/TemporaryFolder.h>)
set(CORVANEL_PCH_QT_TESTS <QSignalSpy>)

function(corvanel_precompiled target)
  if(NOT CORVANEL_PRECOMPILED_HEADERS OR NOT TARGET ${target})
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "STANDARD;FOUNDATION;QT;TESTS" "" "")
  set(headers "")
  foreach(part IN ITEMS STANDARD FOUNDATION QT TESTS)
    if(arg_${part})
      list(APPEND headers ${CORVANEL_PCH_${part}})
    endif()
  endforeach()
  if(arg_QT AND arg_TESTS)
    list(APPEND headers ${CORVANEL_PCH_QT_TESTS})
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _corvanel_precompiled_apart [[${target}]])")
endfunction()

function(_corvanel_precompiled_apart target)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    foreach(property COMPILE_OPTIONS COMPILE_FLAGS)
      get_source_file_property(value ${source} ${property})
      if(value)
        set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
  endforeach()
endfunction()
