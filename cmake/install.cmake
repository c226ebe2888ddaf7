# What `cmake --install` puts under the prefix: the command (when built)
# and the mail reader's module that it loads for MAIL, where the command
# looks for it (src/CMakeLists.txt),
# and the library for other programs: headers, the library itself (static,
# or shared with -DBUILD_SHARED_LIBS=ON), a CMake package and a pkg-config
# file.
if(TARGET tarnwick)
  install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET mail_module)
  install(TARGETS mail_module LIBRARY DESTINATION ${TARNWICK_MAIL_MODULE_DIR})
endif()
install(TARGETS libtarnwick EXPORT tarnwickTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY include/tarnwick ${PROJECT_BINARY_DIR}/include/tarnwick
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
set(tarnwick_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tarnwick)
install(EXPORT tarnwickTargets NAMESPACE tarnwick:: DESTINATION ${tarnwick_cmake_dir})
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/tarnwickConfig.cmake.in tarnwickConfig.cmake
  INSTALL_DESTINATION ${tarnwick_cmake_dir})
write_basic_package_version_file(tarnwickConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarnwickConfig.cmake
  ${PROJECT_BINARY_DIR}/tarnwickConfigVersion.cmake DESTINATION ${tarnwick_cmake_dir})
# The .pc file finds the prefix from where it lies, so any install prefix works.
string(REGEX REPLACE "[^/]+" ".." TARNWICK_PC_TO_PREFIX "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
configure_file(cmake/tarnwick.pc.in tarnwick.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tarnwick.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
