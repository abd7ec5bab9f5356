# Installing, the GNU way (CMAKE_INSTALL_PREFIX and DESTDIR honoured): both
# programs, a manual page for each, and the guide (the README) with the
# glossary, the examples and the library of --fast in the documentation
# folder. CPack packs the same for Debian.
include(GNUInstallDirs)

install(TARGETS forth-sdl forth-svga RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README shows the screenshot and links the glossary and the other
# documents by these paths.
file(GLOB documents CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/*.md)
install(FILES docs/screenshot.png ${documents} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples FILES_MATCHING PATTERN "*.fs")
# The library --fast evaluates, as text to read or to load as a file.
install(FILES prelude/fast.fs DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The library --std evaluates, beside it.
install(FILES prelude/std.fs DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual pages name the documentation folder where it is installed, and
# only the installation knows the prefix (CPack gives its own): each page is
# completed and compressed then, as Debian keeps manual pages.
foreach(page forth-sdl.1 forth-svga.1)
  install(CODE "
    set(DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    set(VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/docs/${page}.in\" \"${CMAKE_CURRENT_BINARY_DIR}/man/${page}\" @ONLY)
    execute_process(COMMAND gzip -9nf \"${CMAKE_CURRENT_BINARY_DIR}/man/${page}\" COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL \"${CMAKE_CURRENT_BINARY_DIR}/man/${page}.gz\"
         DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")")
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME forth)
set(CPACK_PACKAGE_CONTACT "Forth Developer <dev@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "native-code Forth for IA-32, in an SDL window or on the Linux console")
# CPack puts the summary first.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "A small interactive Forth that compiles every colon definition straight into
IA-32 machine code and draws all of its output as 8x8 glyphs in 256 colours.
forth-sdl runs in a 640x480 SDL 1.2 window; forth-svga switches the Linux
console into a graphics mode and reads its keys from standard input. Both
evaluate the files named on their command line before the keyboard.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
