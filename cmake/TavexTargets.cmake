# How every TAVEX folder declares its targets. Each library gets its own include root: a folder
# in the build tree holding links to exactly the headers the library lists. A target sees the
# roots of the libraries it links and nothing else (the source root is on no include path), so an
# include of a header from a layer that is not linked fails to build.
#
#   tavex_library(NAME
#     HEADERS console/screen/screen.h ...   # as they are included, from the source root
#     SOURCES screen.cpp ...                # from the folder's CMakeLists.txt; none: header-only
#     DEPENDS tavex_console_base ...)       # the layers below it
#
#   tavex_program(NAME LIBRARY LIB HEADERS ... SOURCES ... DEPENDS ...)
#     LIB holds the program's code but main.cpp, for its unit tests to link; the executable
#     NAME is built from main.cpp into bin/.
#
#   tavex_executable(NAME DIR DIR SOURCES ... DEPENDS ...)
#     An executable of the sources and libraries, built into DIR of the build tree (bench/,
#     tests/probes/, ...).
#
#   tavex_test(NAME SOURCES ... DEPENDS ...)
#     A GoogleTest binary in tests/, each test known to ctest. Nothing when BUILD_TESTING is off.
#
# Every target links tavex_warnings and tavex_sanitizers privately.

set(TAVEX_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

# Makes TARGET's include root: links to its headers, after dropping any left from before.
function(tavex_include_root target)
  set(root ${TAVEX_INCLUDE_ROOTS}/${target})
  file(REMOVE_RECURSE ${root})
  foreach(header ${ARGN})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${header})
      message(FATAL_ERROR "${target}: header ${header} does not exist")
    endif()
    get_filename_component(dir ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  set(${target}_ROOT ${root} PARENT_SCOPE)
endfunction()

function(tavex_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS;SOURCES;DEPENDS")
  tavex_include_root(${name} ${arg_HEADERS})
  if(arg_SOURCES)
    add_library(${name} STATIC ${arg_SOURCES})
    target_include_directories(${name} PUBLIC ${${name}_ROOT})
    target_link_libraries(${name} PUBLIC ${arg_DEPENDS} PRIVATE tavex_warnings tavex_sanitizers)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${${name}_ROOT})
    target_link_libraries(${name} INTERFACE ${arg_DEPENDS})
  endif()
endfunction()

function(tavex_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR" "SOURCES;DEPENDS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_DEPENDS} tavex_warnings tavex_sanitizers)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${arg_DIR})
endfunction()

function(tavex_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LIBRARY" "HEADERS;SOURCES;DEPENDS")
  tavex_library(${arg_LIBRARY} HEADERS ${arg_HEADERS} SOURCES ${arg_SOURCES}
                DEPENDS ${arg_DEPENDS})
  tavex_executable(${name} DIR bin SOURCES main.cpp DEPENDS ${arg_LIBRARY})
endfunction()

function(tavex_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS")
  tavex_executable(${name} DIR tests SOURCES ${arg_SOURCES}
                   DEPENDS ${arg_DEPENDS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
