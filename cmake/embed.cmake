# Writes `output`, a C++ source that holds the bytes of `input` in an array
# and defines `function` (a qualified name declared in `header`) returning
# them as std::span<const std::uint8_t>. Written again only when the input
# is newer; a changed input re-runs the configuration.
function(corvane_embed_bytes input output header function)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${input}")
  if(NOT EXISTS "${output}" OR "${input}" IS_NEWER_THAN "${output}")
    file(READ "${input}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    get_filename_component(name "${input}" NAME)
    file(WRITE "${output}"
      "// Generated from ${name}; do not edit.\n"
      "#include \"${header}\"\n"
      "namespace {\nconst std::uint8_t kBytes[] = {${bytes}};\n}\n"
      "std::span<const std::uint8_t> ${function}() { return kBytes; }\n")
  endif()
endfunction()
