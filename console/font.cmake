# The glyph font: console/font.txt holds the 256 glyphs as pictures; the host
# tool fontgen turns them into a C++ table at build time.  FONT_TABLE_CPP is
# the generated source, to be compiled into every program that draws text.

# The toolchain only adds -m32, so fontgen runs on the build machine even
# though CMake counts the build as a cross build (and therefore does not turn
# a bare target name in COMMAND into its path: hence $<TARGET_FILE:...>).
add_executable(fontgen ${CMAKE_SOURCE_DIR}/console/fontgen.cpp)

set(FONT_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/font_table.cpp)

add_custom_command(
  OUTPUT ${FONT_TABLE_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND $<TARGET_FILE:fontgen> ${CMAKE_SOURCE_DIR}/console/font.txt ${FONT_TABLE_CPP}
  DEPENDS fontgen ${CMAKE_SOURCE_DIR}/console/font.txt
  COMMENT "Generating the glyph font table from console/font.txt"
  VERBATIM)
