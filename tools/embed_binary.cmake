# Writes a C++ source that returns a file's bytes from a function declared in a project header.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<source> -DHEADER=<header> -DFUNCTION=<name> -P embed_binary.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  set(body "  return {};")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes a line keeps the generated source readable in an editor.
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
  set(body "  static constexpr std::uint8_t kBytes[] = {\n    ${bytes}};\n  return kBytes;")
endif()
set(content "// Generated at build time from ${INPUT}; edit that file instead.\n\n#include \"${HEADER}\"\n\nnamespace palmora {\n\nstd::span<const std::uint8_t> ${FUNCTION}() {\n${body}\n}\n\n}  // namespace palmora\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
