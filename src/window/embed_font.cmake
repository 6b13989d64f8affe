# Turns the font file INPUT into a C++ source OUTPUT defining
# zelt::ui::FUNCTION(), which returns the file's bytes.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}
  "// Generated from the installed font file; do not edit.\n"
  "#include \"fonts.hpp\"\n\n"
  "namespace zelt::ui {\nnamespace {\n"
  "alignas(4) const unsigned char font_bytes[${byte_count}] = {\n${bytes}};\n"
  "}  // namespace\n\n"
  "std::span<const unsigned char> ${FUNCTION}() { return font_bytes; }\n\n"
  "}  // namespace zelt::ui\n")
