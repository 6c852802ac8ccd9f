# Each library globs its own sources so that a new type is one new pair of files,
# and its tests live in <Library>/Tests, built into one test program per library.
function(corvanel_library target dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  # Tests are programs of their own, and modules (below) shared libraries of their own.
  list(FILTER sources EXCLUDE REGEX "/(Tests|Modules)/")
  # A library without sources yet is an interface target, so that later issues only add files.
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()

# A shared module of ours (Platform/System/SharedModule): the code that uses a library too costly to load at
# every start, linked normally against that library and opened at first use. It is built into the build's
# module folder and installed to lib/corvanel under the prefix.
function(corvanel_module target)
  add_library(${target} MODULE ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  # The module finds its libraries as the system does, by their SONAMEs (Debian's alternatives among them),
  # not in the folders it was linked from.
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CORVANEL_MODULE_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON SKIP_BUILD_RPATH ON INSTALL_RPATH "")
  # Every library the module calls is one it names, so the loader and dpkg-shlibdeps see them all. A
  # sanitizer's runtime comes from the program that opens the module.
  if(NOT CORVANEL_SANITIZE AND NOT CORVANEL_TSAN AND NOT CORVANEL_FUZZ)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION lib/corvanel)
endfunction()


# The tests name their fixtures, programs and output folders by paths compiled in. An absolute path would
# differ from one clone to the next, and ccache keys every object by its definitions, so a fresh clone would
# compile every test again: they are given relative to the folder the test program is built in, which is the
# folder ctest runs it in.
function(corvanel_test_path variable path)
  file(RELATIVE_PATH relative ${CMAKE_CURRENT_BINARY_DIR} ${path})
  if(NOT relative MATCHES "^\\.")
    set(relative "./${relative}")
  endif()
  set(${variable} ${relative} PARENT_SCOPE)
endfunction()

#
# corvanel_tests(<target> <dir> <libraries>... [END_TO_END <suite>...] [ONE_PROCESS <suite>...])
# Every case is a test of its own, run in a process of its own, except:
# - END_TO_END suites (those that start real servers, displays or the application) carry the label "e2e",
#   so that `scripts/test -LE e2e` leaves them out while working;
# - ONE_PROCESS suites share what is costly to set up once per program (the real vocabulary, a loaded model)
#   and run together as one test, so that it is set up once rather than once for each case.
# Suites are GoogleTest patterns ("QwenTranscriber*").
function(corvanel_tests target dir)
  if(NOT CORVANEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "END_TO_END;ONE_PROCESS")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/Tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  corvanel_test_path(fixtures ${dir}/Tests/Fixtures)
  target_compile_definitions(${target} PRIVATE CORVANEL_FIXTURES="${fixtures}")

  list(TRANSFORM arg_END_TO_END APPEND ".*" OUTPUT_VARIABLE endToEnd)
  list(TRANSFORM arg_ONE_PROCESS APPEND ".*" OUTPUT_VARIABLE together)
  set(apart ${endToEnd} ${together})
  list(JOIN endToEnd ":" endToEnd)
  list(JOIN together ":" together)
  list(JOIN apart ":" apart)
  set(others "*")
  if(apart)
    set(others "*-${apart}")
  endif()
  # The time limit only catches a hang: on a loaded machine a case that starts the command line thirty times
  # has taken five minutes.
  set(limit 900)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${limit} TEST_FILTER "${others}" PROPERTIES TIMEOUT ${limit})
  if(endToEnd)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${limit} TEST_FILTER "${endToEnd}"
      PROPERTIES TIMEOUT ${limit} LABELS e2e)
  endif()
  if(together)
    add_test(NAME "${together}" COMMAND ${target} "--gtest_filter=${together}")
    set_tests_properties("${together}" PROPERTIES TIMEOUT ${limit})
  endif()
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
