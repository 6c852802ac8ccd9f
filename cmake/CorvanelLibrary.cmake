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
    corvanel_batched(${target})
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
# corvanel_tests(<target> <dir> <libraries>... [END_TO_END <suite>...] [ONE_PROCESS <suite>...]
#                [MEETING_APPLICATION <case>...] [TWO_PROCESSORS <suite or case>...]
#                [OWN_PROCESS <case>...] [WAITING <test>...])
# Every suite is a test of its own, its cases run in one process (cmake/CorvanelSuiteTests.cmake): under the
# sanitizers a program's start and its leak scan at exit cost more than most cases. Except:
# - END_TO_END suites (those that start real servers, displays or the application) carry the label "e2e",
#   so that `scripts/test -LE e2e` leaves them out while working, and each of their cases is a test and a
#   process of its own: they are long, and a two-core run should not end on a whole suite of them;
# - ONE_PROCESS suites share what is costly to set up once per program (the real vocabulary, a loaded model)
#   and run together as one test, so that it is set up once rather than once for each suite.
# - MEETING_APPLICATION cases (end-to-end too) start a program under a meeting application's name; the
#   application looks for one among all the machine's processes, so two such cases at once would each find
#   the other's, whose window is on another private bus. They hold one lock and run one at a time.
# - TWO_PROCESSORS end-to-end suites or cases keep two processors busy, and tell ctest so (below).
# - OWN_PROCESS cases need a process that no other case ran in before them (see where they are named), and
#   are each a test of their own.
# - WAITING tests (a suite's name, or an end-to-end case's "Suite.Case") spend most of their time waiting for
#   sound played and recorded as it is heard, or for a quiet the application waits out (below).
#
# ctest's slots are thirds of a processor: scripts/test runs `ctest -j` at three times the processors it has.
# A test takes a processor (three slots); an end-to-end case two thirds, since it waits for windows, the
# accessibility bus and real-time sound for a third of its time or more, so that three of them share two
# processors; a WAITING test one slot (a tenth to a half of a processor, measured). A processor is never
# left idle while tests wait, nor given more work than it has time for.
# Suites are GoogleTest patterns ("QwenTranscriber*"); cases are full names ("Suite.Case").
function(corvanel_tests target dir)
  if(NOT CORVANEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "" ""
    "END_TO_END;ONE_PROCESS;MEETING_APPLICATION;TWO_PROCESSORS;OWN_PROCESS;WAITING")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/Tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  corvanel_batched(${target})
  # The test programs were more than half of the sanitizer build's compilation, nearly all of it optimising
  # the cases' own bodies and GoogleTest's macros, which run once each. -Og compiles them in some 40% less
  # time and keeps every check of both sanitizers; the libraries under test stay at -O1, where the inference
  # and DSP loops spend the tests' time, and where the end-to-end cases' real-time audio is paced (those
  # cases pass at -Og on two loaded cores).
  if(CORVANEL_SANITIZE)
    target_compile_options(${target} PRIVATE -Og)
  endif()
  target_link_libraries(${target} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gmock GTest::gtest_main)
  corvanel_test_path(fixtures ${dir}/Tests/Fixtures)
  target_compile_definitions(${target} PRIVATE CORVANEL_FIXTURES="${fixtures}")

  list(TRANSFORM arg_END_TO_END APPEND ".*" OUTPUT_VARIABLE endToEnd)
  list(TRANSFORM arg_ONE_PROCESS APPEND ".*" OUTPUT_VARIABLE together)
  set(apart ${endToEnd} ${together} ${arg_MEETING_APPLICATION} ${arg_OWN_PROCESS})
  list(JOIN arg_OWN_PROCESS ":" ownProcess)
  list(JOIN arg_MEETING_APPLICATION ":" meetingApplication)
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
  # Listed from the program once it is linked, as gtest_discover_tests does, so a new case or suite needs no
  # list of its own.
  set(suiteTests ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD BYPRODUCTS ${suiteTests}
    COMMAND ${CMAKE_COMMAND} -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
      -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" -D "TEST_FILTER=${others}"
      -D "TEST_PROPERTIES=TIMEOUT;${limit};PROCESSORS;3" -D "DISCOVERY_TIMEOUT=${limit}"
      -D "CTEST_FILE=${suiteTests}" -P ${PROJECT_SOURCE_DIR}/cmake/CorvanelSuiteTests.cmake
    VERBATIM)
  set(suiteInclude ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  file(WRITE ${suiteInclude} "if(EXISTS \"${suiteTests}\")\n  include(\"${suiteTests}\")\n"
    "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suiteInclude})
  # TWO_PROCESSORS cases run two instances of the application at once beside their servers: ctest gives them
  # all the slots of two processors but one, so that on a two-processor machine only a waiting test runs
  # beside them, and nothing pushes them into their time limits.
  set(heavy "")
  foreach(entry IN LISTS arg_TWO_PROCESSORS)
    if(entry MATCHES "\\.")
      list(APPEND heavy "${entry}")
    else()
      list(APPEND heavy "${entry}.*")
    endif()
  endforeach()
  set(meetingLight "")
  set(meetingHeavy "")
  foreach(case IN LISTS arg_MEETING_APPLICATION)
    string(REGEX REPLACE "\\..*" "" suite "${case}")
    if(case IN_LIST arg_TWO_PROCESSORS OR suite IN_LIST arg_TWO_PROCESSORS)
      list(APPEND meetingHeavy "${case}")
    else()
      list(APPEND meetingLight "${case}")
    endif()
  endforeach()
  list(JOIN heavy ":" heavy)
  list(JOIN meetingLight ":" meetingLight)
  list(JOIN meetingHeavy ":" meetingHeavy)
  # ctest starts the costliest tests first; a fresh clone has no record of their times, so the end-to-end
  # cases say they are long, and a two-core run does not end on one of them alone.
  set(e2e TIMEOUT ${limit} LABELS e2e COST 30 PROCESSORS 2)
  # A test of two processors starts only once both are free: on two processors it would wait for the rest and
  # end the run alone, so it says it is the costliest and starts first.
  set(e2eOfTwo TIMEOUT ${limit} LABELS e2e COST 1000 PROCESSORS 5)
  if(endToEnd)
    set(filter "${endToEnd}")
    if(meetingApplication OR heavy)
      set(filter "${endToEnd}-${meetingApplication}")
      if(heavy)
        set(filter "${filter}:${heavy}")
      endif()
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${limit} TEST_FILTER "${filter}" PROPERTIES ${e2e})
  endif()
  if(heavy)
    set(filter "${heavy}")
    if(meetingApplication)
      set(filter "${heavy}-${meetingApplication}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${limit} TEST_FILTER "${filter}"
      PROPERTIES ${e2eOfTwo})
  endif()
  if(meetingLight)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${limit} TEST_FILTER "${meetingLight}"
      PROPERTIES ${e2e} RESOURCE_LOCK meeting_application)
  endif()
  if(meetingHeavy)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${limit} TEST_FILTER "${meetingHeavy}"
      PROPERTIES ${e2eOfTwo} RESOURCE_LOCK meeting_application)
  endif()
  if(ownProcess)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${limit} TEST_FILTER "${ownProcess}"
      PROPERTIES TIMEOUT ${limit} PROCESSORS 3)
  endif()
  if(together)
    add_test(NAME "${together}" COMMAND ${target} "--gtest_filter=${together}")
    set_tests_properties("${together}" PROPERTIES TIMEOUT ${limit} PROCESSORS 3)
  endif()
  # Read by ctest after the tests listed from the program: a name no test has (a suite renamed) changes
  # nothing, each being set on its own.
  if(arg_WAITING)
    set(waiting ${CMAKE_CURRENT_BINARY_DIR}/${target}_waiting.cmake)
    set(script "")
    foreach(test IN LISTS arg_WAITING)
      corvanel_waiting_lane(lane)
      string(APPEND script "set_tests_properties([==[${test}]==] PROPERTIES PROCESSORS 1 RESOURCE_LOCK ${lane})\n")
    endforeach()
    file(WRITE ${waiting} "${script}")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${waiting})
  endif()
endfunction()

# corvanel_waiting_lane(<variable>)
# The WAITING tests of the whole build take turns in two lanes: ctest starts whatever fits its free slots, and
# without the lanes it would fill a two-processor machine with waiting tests and leave it idle.
function(corvanel_waiting_lane variable)
  get_property(count GLOBAL PROPERTY corvanel_waiting_count)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR lane "${count} % 2")
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY corvanel_waiting_count ${count})
  set(${variable} waiting_lane_${lane} PARENT_SCOPE)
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

# corvanel_batched(<target>)
# In the sanitizer build, most of a compilation's time goes to generating and instrumenting the inline code of
# the headers (Qt's, GoogleTest's, the standard library's), once for every file that uses it. The target's
# sources are compiled in batches of neighbouring files, one translation unit each, so that code is made once a
# batch. CMake's own unity build would include each file by its absolute path, which differs from one clone to
# the next and would keep every batch out of the compiler cache; these batches name their files relative to the
# build folder. Left out, compiled as before: generated sources, files with options of their own (or without the
# precompiled header that every batch starts with), and files that
# moc reads (a Q_OBJECT or a .moc include), whose header moc would not find once its source left the target.
# A file that cannot share a translation unit with others sets SKIP_UNITY_BUILD_INCLUSION. No two files of a
# folder define the same file-local name (an anonymous namespace's helper, a `static` function, an alias), so
# that any of a folder's files can share a batch: in one translation unit two such helpers would clash, or
# quietly become one overload set. Sixteen files a batch took a fifth less time than eight.
if(CORVANEL_SANITIZE)
  set(default_batch_size 16)
else()
  set(default_batch_size 1)
endif()
set(CORVANEL_BATCH_SIZE ${default_batch_size} CACHE STRING "Sources compiled together in one translation unit (1: each on its own)")
# A batch of the sanitizer build takes up to some 3.5 GB while it compiles: on a machine of many processors
# and little memory, as many of them as it has processors would run it out of memory. Batches take their
# turns in a job pool as large as the memory there is for them when the build is configured; the rest of the
# build (single files, links, generated code) runs as wide as it is asked to.
set(CORVANEL_BATCH_MEMORY 3584 CACHE STRING "Memory one batch may take while it compiles, in MiB")
cmake_host_system_information(RESULT available_memory QUERY AVAILABLE_PHYSICAL_MEMORY)
math(EXPR batch_jobs "${available_memory} / ${CORVANEL_BATCH_MEMORY}")
if(batch_jobs LESS 1)
  set(batch_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS corvanel_batches=${batch_jobs})

# CORVANEL_BATCH_SIZE_<target> sets one target's batches apart from the rest.
function(corvanel_batched target)
  set(size ${CORVANEL_BATCH_SIZE})
  if(DEFINED CORVANEL_BATCH_SIZE_${target})
    set(size ${CORVANEL_BATCH_SIZE_${target}})
  endif()
  set_property(TARGET ${target} PROPERTY CORVANEL_BATCH_SIZE ${size})
  if(size GREATER 1)
    set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE corvanel_batches)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _corvanel_batch [[${target}]])")
  endif()
endfunction()

function(_corvanel_batch target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(size ${target} CORVANEL_BATCH_SIZE)
  set(batchable "")
  set(kept "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    set(ok FALSE)
    if(path MATCHES "\\.cpp$" AND NOT path MATCHES "^${CMAKE_BINARY_DIR}/" AND EXISTS ${path})
      set(ok TRUE)
      foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES GENERATED
          SKIP_UNITY_BUILD_INCLUSION SKIP_PRECOMPILE_HEADERS)
        get_source_file_property(value ${path} ${property})
        if(value)
          set(ok FALSE)
        endif()
      endforeach()
      if(ok AND automoc)
        file(STRINGS ${path} moc_lines REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|QML_ELEMENT|\\.moc\"")
        if(moc_lines)
          set(ok FALSE)
        endif()
      endif()
    endif()
    if(ok)
      list(APPEND batchable ${path})
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  # Batches hold files of one folder, so that a file left out of them moves only its neighbours. Sorted by
  # folder first: a plain sort of the paths puts a subfolder's files between those of its parent.
  set(keyed "")
  foreach(path IN LISTS batchable)
    get_filename_component(directory "${path}" DIRECTORY)
    list(APPEND keyed "${directory}|${path}")
  endforeach()
  list(SORT keyed)
  list(TRANSFORM keyed REPLACE "^[^|]*\\|" "" OUTPUT_VARIABLE batchable)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}.batches)
  set(batches "")
  set(headers "")
  set(content "")
  set(count 0)
  set(previous "")
  set(index 0)
  # A batch is named by its folder, so that a change elsewhere leaves its name, and its cached object, as it was.
  foreach(path IN LISTS batchable ITEMS "<end>")
    get_filename_component(directory "${path}" DIRECTORY)
    if(count GREATER 0 AND (count EQUAL size OR NOT directory STREQUAL previous))
      file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${previous})
      string(REPLACE "/" "_" name "${name}")
      set(batch ${folder}/${name}_${index}.cpp)
      file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
      list(APPEND batches ${batch})
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
    if(path STREQUAL "<end>")
      break()
    endif()
    if(NOT directory STREQUAL previous)
      set(index 0)
    endif()
    set(previous "${directory}")
    file(RELATIVE_PATH relative ${folder} ${path})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR count "${count} + 1")
    # moc finds a header by its source's name; with the source gone from the target, the header is named.
    if(automoc)
      string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
      if(EXISTS ${header})
        list(APPEND headers ${header})
      endif()
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${headers} ${batches})
endfunction()

# corvanel_apart(<file>...): sources (relative to the calling folder) compiled on their own, not in a batch:
# those whose file-local names (an anonymous namespace's helpers, a `using` alias) are also a neighbour's.
function(corvanel_apart)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  foreach(file IN LISTS ARGN)
    if(NOT EXISTS ${file})
      message(AUTHOR_WARNING "corvanel_apart names ${file}, which is gone")
    endif()
  endforeach()
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
