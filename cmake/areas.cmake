# One static library per feature area, built from every source file in its folder,
# so adding a module never means editing a list. Heavy headers are precompiled once
# in brisklane_core and reused by every other target with the same flags.

set(BRISKLANE_PCH_HEADERS
  <cstdint> <expected> <filesystem> <string> <string_view> <vector> <nlohmann/json.hpp>)

# brisklane_area(NAME [DEPS area...] [LIBS target...])
function(brisklane_area name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.c)
  set(target brisklane_${name})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  foreach(dep IN LISTS ARG_DEPS)
    target_link_libraries(${target} PUBLIC brisklane_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  brisklane_use_pch(${target})
endfunction()

function(brisklane_use_pch target)
  if(target STREQUAL "brisklane_platform")
    target_precompile_headers(${target} PRIVATE ${BRISKLANE_PCH_HEADERS})
  else()
    target_precompile_headers(${target} REUSE_FROM brisklane_platform)
  endif()
endfunction()
