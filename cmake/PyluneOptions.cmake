# Build options shared by every target of the project.
option(PYLUNE_WERROR "Treat compiler warnings as errors" ON)
option(PYLUNE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
# The optimised build keeps line tables only (-g1, after the build type's -g): backtraces,
# profiles and crash reports still have their files and lines, and a file compiles in two
# thirds of the time that full debug information takes. Debug builds keep all of it.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
                    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
                    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
# GCC 12 reports std::variant members as "maybe uninitialized" at -O2 where they cannot be.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized)
endif()
if(PYLUNE_WERROR)
  add_compile_options(-Werror)
endif()

if(PYLUNE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Every project target gets these through pylune_target().
function(pylune_target target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# Unity builds, for a fresh build's sake: a target's files are compiled up to 16 to a unit, so
# the headers and the templates they share are parsed and instantiated once per unit instead of
# once per file; a fresh build takes a third of the compile time it took file by file. Off
# under a compiler launcher (ccache), whose cache works per file.
if(CMAKE_CXX_COMPILER_LAUNCHER)
  set(pylune_unity_default OFF)
else()
  set(pylune_unity_default ON)
endif()
option(PYLUNE_UNITY_BUILD "Compile each target's files several to a unit" ${pylune_unity_default})
if(PYLUNE_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
  # GCC takes a unity file for a header and warns that a coroutine's frame, declared by a
  # template in a header, holds a lambda of that file (which has no linkage); compiled alone,
  # the same file is its main file and draws no warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# Precompiled headers, for a build file by file: the heavy headers that nearly every file of
# the large targets includes (nlohmann's JSON, under every wire record; Qt's; gtest's) are
# parsed once per target instead of once per file. A unity build parses them once per unit
# already, and making the headers would cost more than it saves; a compiler launcher (ccache)
# would leave every file that uses one uncached.
if(CMAKE_CXX_COMPILER_LAUNCHER OR PYLUNE_UNITY_BUILD)
  set(pylune_precompile_default OFF)
else()
  set(pylune_precompile_default ON)
endif()
option(PYLUNE_PRECOMPILE_HEADERS "Precompile the common headers of the large targets" ${pylune_precompile_default})

set(PYLUNE_COMMON_HEADERS <nlohmann/json.hpp> <algorithm> <chrono> <filesystem> <functional> <map>
                          <memory> <optional> <string> <string_view> <vector>)
set(PYLUNE_QT_CORE_HEADERS <QObject> <QPointer> <QString> <QTimer> <QCoro/QCoroTask>)
set(PYLUNE_QT_WIDGETS_HEADERS <QBoxLayout> <QLabel> <QPainter> <QPainterPath> <QWidget>)

# pylune_precompile(TARGET [QT_CORE] [QT_WIDGETS] [GTEST]): the common headers, with Qt's core
# or widget headers and gtest's as the target's files use them.
function(pylune_precompile target)
  cmake_parse_arguments(ARG "QT_CORE;QT_WIDGETS;GTEST" "" "" ${ARGN})
  if(NOT PYLUNE_PRECOMPILE_HEADERS)
    return()
  endif()
  set(headers ${PYLUNE_COMMON_HEADERS})
  if(ARG_QT_CORE OR ARG_QT_WIDGETS)
    list(APPEND headers ${PYLUNE_QT_CORE_HEADERS})
  endif()
  if(ARG_QT_WIDGETS)
    list(APPEND headers ${PYLUNE_QT_WIDGETS_HEADERS})
  endif()
  if(ARG_GTEST)
    list(APPEND headers <gtest/gtest.h>)
  endif()
  # Called again for a target, it adds only what the target's list does not hold yet.
  get_target_property(listed ${target} PRECOMPILE_HEADERS)
  if(listed)
    list(REMOVE_ITEM headers ${listed})
  endif()
  if(headers)
    target_precompile_headers(${target} PRIVATE ${headers})
  endif()
  # GCC 12 checks libstdc++'s inlined copies once its headers come precompiled, as it never does
  # for them as system headers, and finds a string plus a literal writing or reading "out of
  # bounds" where it does not (the same files compile clean without the precompiled header).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                             -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()
