# cmake -DPROGRAM=sdl -DCORE=core.fs -DDRIVER=driver.fs -DFAST=fast.fs -DSTD=std.fs -DOUT=out.cpp -P embed.cmake
# Writes the four texts as byte arrays, each followed by a NUL that is not part of
# the text (the interpreter may look at the byte after a text's end).
function(bytes_of file var)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " hex "${hex}")
  file(SIZE ${file} size)
  set(${var} "${hex}" PARENT_SCOPE)
  set(${var}_SIZE ${size} PARENT_SCOPE)
endfunction()

bytes_of(${CORE} core)
bytes_of(${DRIVER} driver)
bytes_of(${FAST} fast)
bytes_of(${STD} std)
file(WRITE ${OUT} "// Generated from the prelude's Forth sources; do not edit.
#include \"backend-${PROGRAM}/${PROGRAM}_words.hpp\"

namespace forth::${PROGRAM} {
namespace {
const unsigned char core_text[] = {
    ${core}0};
const unsigned char driver_text[] = {
    ${driver}0};
const unsigned char fast_text[] = {
    ${fast}0};
const unsigned char std_text[] = {
    ${std}0};
}  // namespace
const PreludeTexts kPrelude{std::string_view(reinterpret_cast<const char*>(core_text), ${core_SIZE}),
                            std::string_view(reinterpret_cast<const char*>(driver_text), ${driver_SIZE}),
                            std::string_view(reinterpret_cast<const char*>(fast_text), ${fast_SIZE}),
                            std::string_view(reinterpret_cast<const char*>(std_text), ${std_SIZE})};
}  // namespace forth::${PROGRAM}
")
