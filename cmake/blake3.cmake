# BLAKE3 is built from the reference C sources that Debian's librust-blake3-dev installs (the
# package ships them for its Rust crate), with the SIMD kernels for the build machine and the
# library's own run-time dispatch, which picks the widest kernel the processor supports.
file(GLOB BLAKE3_CANDIDATES LIST_DIRECTORIES true /usr/share/cargo/registry/blake3-*/c)
find_path(BLAKE3_SOURCE_DIR blake3.h blake3_dispatch.c PATHS ${BLAKE3_CANDIDATES} NO_DEFAULT_PATH REQUIRED)

set(blake3_sources ${BLAKE3_SOURCE_DIR}/blake3.c ${BLAKE3_SOURCE_DIR}/blake3_dispatch.c
  ${BLAKE3_SOURCE_DIR}/blake3_portable.c)
set(blake3_definitions "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  enable_language(ASM)
  foreach(kernel sse2 sse41 avx2 avx512)
    list(APPEND blake3_sources ${BLAKE3_SOURCE_DIR}/blake3_${kernel}_x86-64_unix.S)
  endforeach()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND blake3_sources ${BLAKE3_SOURCE_DIR}/blake3_neon.c)
  list(APPEND blake3_definitions BLAKE3_USE_NEON=1)
else()
  list(APPEND blake3_definitions BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512)
endif()

add_library(blake3 STATIC ${blake3_sources})
target_compile_definitions(blake3 PRIVATE ${blake3_definitions})
# The reference sources are C99 and warn under our C++-minded flags; they are not ours to change.
target_compile_options(blake3 PRIVATE -w)
target_include_directories(blake3 SYSTEM PUBLIC ${BLAKE3_SOURCE_DIR})
set_target_properties(blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
