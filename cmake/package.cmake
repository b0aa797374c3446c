# Packages: `cpack -G DEB` and `cpack -G TGZ` in the native build (what `cmake --install` puts in
# place, under /usr for the Debian package). The Windows setup and the .zip of both Windows
# builds are made by scripts/package.
if(WIN32)
  return()
endif()
# Debian keeps a package's documents under its own (lower-case) name.
set(SVX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/sonvexa)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/integrating.md
  ${PROJECT_SOURCE_DIR}/docs/streams-across-machines.md
  DESTINATION ${SVX_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/reader.c ${PROJECT_SOURCE_DIR}/examples/writer.c
  ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt DESTINATION ${SVX_DOC_DIR}/examples)

set(CPACK_PACKAGE_NAME sonvexa)
set(CPACK_PACKAGE_VENDOR "Sonvexa")
set(CPACK_PACKAGE_CONTACT "Sonvexa developers <developers@sonvexa.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "live audio streams between programs through shared memory")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Sonvexa lets programs on one machine exchange live audio streams: a writer writes blocks of\n"
  "32-bit float sample points with a time-stamped record each, up to 17 readers in any\n"
  "processes read them in order. The package holds the library in_Sonvexa.so, its header,\n"
  "a CMake package and a pkg-config file, the sonvexa command and the test client.")
set(CPACK_PACKAGE_FILE_NAME sonvexa-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.sonvexa.example/")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
