# cmake -DINPUT=FILE -DOUTPUT=FILE.inc -DSYMBOL=NAME -P EmbedText.cmake
# Writes FILE's bytes as a C++ array `NAME` of unsigned char with its size in
# `NAME_size`, for a program that carries a text of the source tree in itself. The
# bytes go as numbers, so no quoting rule of a string literal can bite.
file(READ "${INPUT}" content HEX)
string(LENGTH "${content}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
# Eighteen bytes a line keeps the file readable in a diff.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){18})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Written by cmake/EmbedText.cmake from ${INPUT}; do not edit.\n"
  "inline constexpr unsigned char ${SYMBOL}[] = {\n${bytes}0x00};\n"
  "inline constexpr unsigned long ${SYMBOL}_size = ${size};\n")
# Only a changed text touches the output, so an unchanged source rebuilds nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
