# vexo_embed_zlib_base64(OUTPUT <file.cpp> NAMESPACE <namespace> FUNCTION <name>
#                        INPUTS <file>... [TABLE <header> <entry type>] [COMMENT <text>])
#
# Generates OUTPUT at build time with the tool of tools/embed_zlib_base64.cpp
# (built once, on first use): the INPUTS as base64 text of zlib streams.
# Without TABLE, one input and `std::string_view <namespace>::<name>()`;
# with TABLE, `std::span<const <entry type>> <namespace>::<name>()` holding
# {file name, text} per input, ascending by file name, as <header> declares.
include_guard(GLOBAL)

function(vexo_embed_zlib_base64)
  cmake_parse_arguments(E "" "OUTPUT;NAMESPACE;FUNCTION;COMMENT" "INPUTS;TABLE" ${ARGN})
  set(tool vexo_embed_zlib_base64)
  if(NOT TARGET ${tool})
    add_executable(${tool} "${PROJECT_SOURCE_DIR}/cmake/tools/embed_zlib_base64.cpp")
    target_compile_options(${tool} PRIVATE ${VEXO_WARNINGS})
    target_link_libraries(${tool} PRIVATE ZLIB::ZLIB)
  endif()
  set(table_args "")
  if(E_TABLE)
    list(LENGTH E_TABLE table_length)
    if(NOT table_length EQUAL 2)
      message(FATAL_ERROR "vexo_embed_zlib_base64: TABLE takes <header> <entry type>")
    endif()
    set(table_args --table ${E_TABLE})
  else()
    list(LENGTH E_INPUTS input_count)
    if(NOT input_count EQUAL 1)
      message(FATAL_ERROR "vexo_embed_zlib_base64: without TABLE, exactly one input")
    endif()
  endif()
  if(NOT E_COMMENT)
    set(E_COMMENT "Embedding ${E_INPUTS}")
  endif()
  add_custom_command(OUTPUT "${E_OUTPUT}"
    COMMAND ${tool} ${table_args} "${E_OUTPUT}" ${E_NAMESPACE} ${E_FUNCTION} ${E_INPUTS}
    DEPENDS ${tool} ${E_INPUTS}
    COMMENT "${E_COMMENT}"
    VERBATIM)
endfunction()
