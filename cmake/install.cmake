# `cmake --install`: the library, its header, the sonvexa command, a CMake package
# (find_package(Sonvexa) gives the target Sonvexa::in_Sonvexa) and a pkg-config file (sonvexa).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Programs that link the library get its header.
target_include_directories(in_Sonvexa INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS in_Sonvexa EXPORT SonvexaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/sonvexa.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# sonvexa finds the library in ../lib beside it.
install(TARGETS sonvexa Sonvexa_Test_Client RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(SVX_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Sonvexa)
install(EXPORT SonvexaTargets NAMESPACE Sonvexa:: DESTINATION ${SVX_PACKAGE_DIR})
file(WRITE ${CMAKE_BINARY_DIR}/package/SonvexaConfig.cmake
  "include(\${CMAKE_CURRENT_LIST_DIR}/SonvexaTargets.cmake)\n")
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/SonvexaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/SonvexaConfig.cmake
  ${CMAKE_BINARY_DIR}/package/SonvexaConfigVersion.cmake DESTINATION ${SVX_PACKAGE_DIR})

# The library file has no "lib" prefix, so it is named in full. The prefix is found from the
# file's own place, so an installed tree can be moved.
file(RELATIVE_PATH SVX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/sonvexa.pc.in ${CMAKE_BINARY_DIR}/package/sonvexa.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/sonvexa.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
