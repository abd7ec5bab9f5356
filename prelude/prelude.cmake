# The prelude texts are Forth source files; the build turns each program's
# pair (the core prelude and its driver prelude), and the library that --fast
# evaluates after them, into data of the program.
set(PRELUDE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/prelude)
set(PRELUDE_OUT ${CMAKE_BINARY_DIR}/generated)

function(add_prelude program out_var)
  set(out ${PRELUDE_OUT}/prelude_${program}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DCORE=${PRELUDE_DIR}/core.fs -DDRIVER=${PRELUDE_DIR}/driver-${program}.fs
            -DFAST=${PRELUDE_DIR}/fast.fs -DSTD=${PRELUDE_DIR}/std.fs -DOUT=${out} -P ${PRELUDE_DIR}/embed.cmake
    DEPENDS ${PRELUDE_DIR}/core.fs ${PRELUDE_DIR}/driver-${program}.fs ${PRELUDE_DIR}/fast.fs ${PRELUDE_DIR}/std.fs
            ${PRELUDE_DIR}/embed.cmake
    COMMENT "Embedding the ${program} prelude")
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

add_prelude(sdl PRELUDE_SDL_CPP)
add_prelude(svga PRELUDE_SVGA_CPP)
