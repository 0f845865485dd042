# One static library per feature area, built from every source file in its folder,
# so adding a module never means editing a list. A folder's main.cpp is the entry of
# an executable, not part of the library. Heavy headers are precompiled once in
# brisklane_platform and reused by every other target built with the same flags.

set(BRISKLANE_PCH_HEADERS
  <cstdint> <expected> <filesystem> <string> <string_view> <vector> <nlohmann/json.hpp>)

# brisklane_area(NAME [DEPS area...] [LIBS target...])
function(brisklane_area name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.c)
  list(FILTER sources EXCLUDE REGEX "/${name}/main\\.cpp$")
  set(target brisklane_${name})
  set(scope PUBLIC)
  if(sources)
    add_library(${target} STATIC ${sources})
    brisklane_use_pch(${target})
    brisklane_batch_sources(${target})
  else()
    # An area whose folder holds no sources yet still links its dependencies.
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${target} ${scope} brisklane_${dep})
  endforeach()
  target_link_libraries(${target} ${scope} ${ARG_LIBS})
endfunction()

# brisklane_executable(AREA NAME): src/<AREA>/main.cpp linked against brisklane_<AREA>.
function(brisklane_executable area name)
  set(entry ${CMAKE_CURRENT_SOURCE_DIR}/${area}/main.cpp)
  if(EXISTS ${entry})
    add_executable(${name} ${entry})
    target_link_libraries(${name} PRIVATE brisklane_${area})
    brisklane_use_pch(${name})
  endif()
endfunction()

# brisklane_use_pch(TARGET [FROM pch_owner]): reuses brisklane_platform's headers, or those
# of another target that precompiled its own (the tests add the test framework's).
function(brisklane_use_pch target)
  cmake_parse_arguments(ARG "" "FROM" "" ${ARGN})
  if(NOT ARG_FROM)
    set(ARG_FROM brisklane_platform)
  endif()
  if(target STREQUAL "brisklane_platform")
    target_precompile_headers(${target} PRIVATE ${BRISKLANE_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM ${ARG_FROM})
  endif()
endfunction()

# brisklane_batch_sources(TARGET): compiles the target's files together, eight to a batch. Most of
# a file's build is parsing the headers it shares with its neighbours, so batches roughly halve
# a build on few processors; in exchange the file-local names of one area must differ. A file
# with flags of its own (a desktop or GLib header) is built alone.
function(brisklane_batch_sources target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()
