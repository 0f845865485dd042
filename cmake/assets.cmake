# The web UI is compiled into the executable: a build-time tool compresses every file of the
# UI's output folder and generates the asset table, with the SHA-256 policy source of every
# script. Where the UI comes from, in order:
#   1. BRISKLANE_UI_DIST, a prebuilt output folder named on the command line;
#   2. ui/ itself, built into this build folder when its npm packages are installed;
#   3. ui/dist as `npm --prefix ui run build` leaves it;
#   4. placeholder pages saying the UI was not built, so the C++ build and its tests never need
#      Node.

set(BRISKLANE_UI_DIST "" CACHE PATH "A prebuilt web UI output folder to embed instead of building ui/")

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
find_package(OpenSSL REQUIRED)
find_program(BRISKLANE_NODE node)

add_executable(brisklane_embed_assets ${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(brisklane_embed_assets PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto)

set(BRISKLANE_UI_SOURCE ${PROJECT_SOURCE_DIR}/ui)
set(BRISKLANE_ASSET_TABLE ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)

function(_brisklane_embed_folder folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
  add_custom_command(
    OUTPUT ${BRISKLANE_ASSET_TABLE}
    COMMAND brisklane_embed_assets ${folder} ${BRISKLANE_ASSET_TABLE}
    DEPENDS brisklane_embed_assets ${files} ${ARGN}
    COMMENT "Embedding the web UI from ${folder}"
    VERBATIM)
endfunction()

if(BRISKLANE_UI_DIST)
  _brisklane_embed_folder(${BRISKLANE_UI_DIST})
  set(BRISKLANE_UI_ORIGIN "prebuilt ${BRISKLANE_UI_DIST}")
elseif(BRISKLANE_NODE AND EXISTS ${BRISKLANE_UI_SOURCE}/node_modules/vite/bin/vite.js)
  # Each build folder builds its own copy, so parallel builds never write the same files.
  set(dist ${CMAKE_BINARY_DIR}/ui-dist)
  set(stamp ${CMAKE_BINARY_DIR}/ui-dist.stamp)
  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS
    ${BRISKLANE_UI_SOURCE}/src/*
    ${BRISKLANE_UI_SOURCE}/*.html
    ${BRISKLANE_UI_SOURCE}/package.json
    ${BRISKLANE_UI_SOURCE}/package-lock.json
    ${BRISKLANE_UI_SOURCE}/vite.config.ts
    ${BRISKLANE_UI_SOURCE}/tsconfig.json)
  list(FILTER ui_sources EXCLUDE REGEX "\\.test\\.tsx?$")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${BRISKLANE_NODE} ${BRISKLANE_UI_SOURCE}/node_modules/vite/bin/vite.js build ${BRISKLANE_UI_SOURCE}
            --outDir ${dist} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${ui_sources}
    WORKING_DIRECTORY ${BRISKLANE_UI_SOURCE}
    COMMENT "Building the web UI"
    VERBATIM)
  add_custom_command(
    OUTPUT ${BRISKLANE_ASSET_TABLE}
    COMMAND brisklane_embed_assets ${dist} ${BRISKLANE_ASSET_TABLE}
    DEPENDS brisklane_embed_assets ${stamp}
    COMMENT "Embedding the web UI"
    VERBATIM)
  set(BRISKLANE_UI_ORIGIN "ui/ built into ${dist}")
elseif(EXISTS ${BRISKLANE_UI_SOURCE}/dist/index.html)
  _brisklane_embed_folder(${BRISKLANE_UI_SOURCE}/dist)
  set(BRISKLANE_UI_ORIGIN "ui/dist")
else()
  add_custom_command(
    OUTPUT ${BRISKLANE_ASSET_TABLE}
    COMMAND brisklane_embed_assets --placeholder ${BRISKLANE_ASSET_TABLE}
    DEPENDS brisklane_embed_assets
    COMMENT "Embedding placeholder pages: the web UI is not built"
    VERBATIM)
  set(BRISKLANE_UI_ORIGIN "placeholder pages (run npm --prefix ui ci to embed the real UI)")
endif()
message(STATUS "Web UI assets: ${BRISKLANE_UI_ORIGIN}")
# A custom command only runs for targets of the folder that declares it; the library that
# compiles the table lives in src/, so it waits for this target instead.
add_custom_target(brisklane_ui_assets DEPENDS ${BRISKLANE_ASSET_TABLE})

# Adds the generated table to the library that serves the assets.
function(brisklane_embed_assets target)
  target_sources(${target} PRIVATE ${BRISKLANE_ASSET_TABLE})
  add_dependencies(${target} brisklane_ui_assets)
  target_link_libraries(${target} PUBLIC PkgConfig::BROTLIDEC)
  # The asset tests recompute each script's digest to check the table against the files.
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _brisklane_link_asset_tests)
endfunction()

function(_brisklane_link_asset_tests)
  if(TARGET brisklane_shell_tests)
    target_link_libraries(brisklane_shell_tests PRIVATE OpenSSL::Crypto)
  endif()
endfunction()
