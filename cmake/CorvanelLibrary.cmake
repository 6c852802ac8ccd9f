# Each library globs its own sources so that a new type is one new pair of files,
# and its tests live in <Library>/Tests, built into one test program per library.
function(corvanel_library target dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/Tests/")
  # A library without sources yet is an interface target, so that later issues only add files.
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

function(corvanel_tests target dir)
  if(NOT CORVANEL_TESTS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/Tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    CORVANEL_FIXTURES="${dir}/Tests/Fixtures")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# The headers and flags of libraries that `target` opens at first use (Platform/System/SharedLibraries)
# instead of linking.
function(corvanel_headers_of target)
  foreach(library ${ARGN})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
endfunction()

# Defines `macro` on `target` as the SONAME of the shared library at `path` (a file the linker would use,
# such as a pkg-config module's libsndfile.so), so dlopen asks for the major version the headers describe.
function(corvanel_soname_macro target macro path)
  execute_process(COMMAND objdump -p ${path} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^\n ]+)" found "${dynamic}")
  if(failed OR NOT found)
    message(FATAL_ERROR "no SONAME in ${path}")
  endif()
  target_compile_definitions(${target} PRIVATE ${macro}="${CMAKE_MATCH_1}")
endfunction()

# At every start the dynamic loader looks each symbol that a library needs up in the process's libraries in
# turn, and most lookups are of the C and C++ runtimes and of Qt's core: naming those first, before the
# system libraries that our own code links, shortens nearly every lookup. A sanitizer's runtime must come
# first itself, so sanitizer builds keep the usual order.
function(corvanel_lookup_order target)
  if(CORVANEL_SANITIZE OR CORVANEL_TSAN)
    return()
  endif()
  target_link_options(${target} PRIVATE "LINKER:--push-state,--no-as-needed" -lstdc++ -l:libc.so.6
    $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Qml> $<TARGET_FILE:Qt6::Quick>
    "LINKER:--pop-state")
endfunction()
