# Instruments every target of a VEXO_BUILD_FUZZ build for libFuzzer: the
# libraries with coverage feedback (fuzzer-no-link) and AddressSanitizer +
# UBSan; the fuzz targets under fuzz/ add the libFuzzer driver. Included by
# the top-level CMakeLists.txt before any target is made.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR
    "VEXO_BUILD_FUZZ needs clang (libFuzzer ships with clang only), but the C++ compiler is "
    "${CMAKE_CXX_COMPILER_ID} (${CMAKE_CXX_COMPILER}) and the C compiler ${CMAKE_C_COMPILER_ID}. "
    "Configure a separate build folder with CC=clang CXX=clang++, or run scripts/fuzz.")
endif()
if(VEXO_SANITIZE)
  message(FATAL_ERROR "VEXO_BUILD_FUZZ and VEXO_SANITIZE exclude each other: a fuzz build is sanitized already")
endif()
set(VEXO_FUZZ_SANITIZE_FLAGS
  -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_compile_options(${VEXO_FUZZ_SANITIZE_FLAGS} -fsanitize=fuzzer-no-link)
add_link_options(${VEXO_FUZZ_SANITIZE_FLAGS})
