# Writes OUT: one `extern const unsigned char NAME[]` and `NAME_size` per file
# in FILES, inside namespace NS. NAME is the file's name with non-identifier
# characters turned into underscores.
file(WRITE ${OUT} "// Generated from binary files; do not edit.\n#include <cstddef>\nnamespace ${NS} {\n")
foreach(f IN LISTS FILES)
  get_filename_component(base ${f} NAME)
  string(MAKE_C_IDENTIFIER ${base} id)
  file(READ ${f} hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(APPEND ${OUT} "extern const unsigned char ${id}[] = {${bytes}};\n")
  file(APPEND ${OUT} "extern const std::size_t ${id}_size = ${size};\n")
endforeach()
file(APPEND ${OUT} "}\n")
