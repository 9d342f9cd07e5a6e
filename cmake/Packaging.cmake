# The installed layout and the Debian package.
#
#   <prefix>/bin/                         the programs (TALVOwbD, talvo, talvo-sim, talvo-uninstall-hook ...)
#   <prefix>/lib/talvo-workbench/         the libraries (libTalvoWB.so, libzei32_3.so, libInstTLV.so,
#                                         libUnTALVO.so, libOXPLink.so, libtalvo_platform.so)
#   <prefix>/lib/talvo-workbench/images/  m5-talvo/, m7-talvo/, n1m-talvo/: the firmware files, beside
#                                         libTalvoWB.so where the firmware update looks for them
#   <prefix>/share/...                    what gui/ installs (desktop entry, icon)
#
# The top-level CMakeLists.txt includes this before the folders (the run-time search path every
# target starts with) and calls talvo_install_rules() after them.
include(GNUInstallDirs)
set(TALVO_LIBRARY_DIR lib/talvo-workbench)
# Programs find the libraries in ../lib/talvo-workbench, the libraries each other beside them.
set(CMAKE_INSTALL_RPATH "$ORIGIN/../${TALVO_LIBRARY_DIR};$ORIGIN")
# What is installed carries its installed search path from the start (no rewrite at install, which
# would need the build's path padded with empty entries, and the loader takes an empty entry for
# the current folder). The programs' second entry is the build tree's lib/ beside bin/.
set(TALVO_PROGRAM_RPATH "$ORIGIN/../${TALVO_LIBRARY_DIR};$ORIGIN/../lib")
set(TALVO_LIBRARY_RPATH "$ORIGIN")

macro(talvo_install_rules)
  foreach(lib TalvoWB zei talvo_platform InstTLV UnTALVO OXPLink)
    if(TARGET ${lib})
      set_target_properties(${lib} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${TALVO_LIBRARY_RPATH}")
      install(TARGETS ${lib} LIBRARY DESTINATION ${TALVO_LIBRARY_DIR})
    endif()
  endforeach()
  # TALVOwbD and the desktop files are installed by gui/ itself.
  foreach(program talvo talvo-sim talvo-commserver talvo-uninstall-hook TALVOwbD)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${TALVO_PROGRAM_RPATH}")
      if(NOT program STREQUAL TALVOwbD)
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
      endif()
    endif()
  endforeach()
  set(empty ${CMAKE_BINARY_DIR}/package/empty)
  file(MAKE_DIRECTORY ${empty})
  foreach(platform m5-talvo m7-talvo n1m-talvo)
    install(DIRECTORY ${empty}/ DESTINATION ${TALVO_LIBRARY_DIR}/images/${platform})
  endforeach()

  # The Debian package: dependencies from the binaries' needs; its removal runs the uninstall hook.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME talvo-workbench)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "configuration and test tool of the TALVO counter, timer and pulse-output module")
  set(CPACK_PACKAGE_DESCRIPTION "Reads, edits and writes the configuration of TALVO modules over ZEI Ethernet,
a serial port or the comm server of the PLC programming software; watches and
commands the module's I/O; downloads firmware. Includes the installer helpers
and the uninstall hook.")
  set(CPACK_PACKAGE_CONTACT "TALVO Workbench maintainers <talvo-workbench@localhost>")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
      ${CMAKE_LIBRARY_OUTPUT_DIRECTORY})
  set(TALVO_PACKAGE_PREFIX /usr)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/prerm.in ${CMAKE_BINARY_DIR}/package/prerm @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  include(CPack)
endmacro()
