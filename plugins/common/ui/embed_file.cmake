# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P embed_file.cmake
# Writes a C++ source that defines `const unsigned char ui::embedded::<SYMBOL>[]` with the bytes of
# INPUT and `const size_t ui::embedded::<SYMBOL>_size`, so that the data lives in the binary.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
"// Generated from ${name} by embed_file.cmake.\n"
"#include <cstddef>\n\n"
"namespace ui::embedded {\n"
"extern const unsigned char ${SYMBOL}[];\n"
"extern const size_t ${SYMBOL}_size;\n"
"alignas(4) const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
"const size_t ${SYMBOL}_size = ${byte_count};\n"
"}  // namespace ui::embedded\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
