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
# the current folder). The programs' second entry is the build tree's lib/ beside bin/ (installed,
# the system's own library folder).
set(TALVO_PROGRAM_RPATH "$ORIGIN/../${TALVO_LIBRARY_DIR};$ORIGIN/../lib")
set(TALVO_LIBRARY_RPATH "$ORIGIN")

# The package's documents: the copyright file, the changelog (gzip -9n) and a manual page per
# program, made by help2man from the program's --help at build time.
macro(talvo_package_documents)
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/talvo-workbench)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/copyright DESTINATION ${docdir})
  find_program(TALVO_GZIP gzip)
  find_program(TALVO_HELP2MAN help2man)
  set(gzipped ${CMAKE_BINARY_DIR}/package/changelog.gz)
  add_custom_command(OUTPUT ${gzipped}
                     COMMAND ${TALVO_GZIP} -9nc ${PROJECT_SOURCE_DIR}/cmake/package/changelog > ${gzipped}
                     DEPENDS ${PROJECT_SOURCE_DIR}/cmake/package/changelog VERBATIM)
  set(pages ${gzipped})
  install(FILES ${gzipped} DESTINATION ${docdir})
  if(TALVO_HELP2MAN)
    set(TALVO_MAN_talvo "configure, compare and command TALVO modules from the command line")
    set(TALVO_MAN_TALVOwbD "desktop workbench for configuring and testing TALVO modules")
    set(TALVO_MAN_talvo-sim "simulated plant of ZEI devices with TALVO modules on loopback")
    set(TALVO_MAN_talvo-commserver "simulated comm server of the PLC programming software")
    set(TALVO_MAN_talvo-uninstall-hook "run the TALVO Workbench uninstall hook as an uninstaller does")
    foreach(program talvo TALVOwbD talvo-sim talvo-commserver talvo-uninstall-hook)
      if(TARGET ${program})
        set(page ${CMAKE_BINARY_DIR}/package/man/${program}.1)
        add_custom_command(
          OUTPUT ${page}.gz
          COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package/man
          COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                  ${TALVO_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
                  --name=${TALVO_MAN_${program}} --output=${page} $<TARGET_FILE:${program}>
          COMMAND ${TALVO_GZIP} -9nf ${page}
          DEPENDS ${program} VERBATIM)
        list(APPEND pages ${page}.gz)
        install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
      endif()
    endforeach()
  else()
    message(WARNING "help2man is not installed (scripts/deps installs it): the package has no manual pages")
  endif()
  add_custom_target(package_documents ALL DEPENDS ${pages})
endmacro()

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
  # The firmware folders, each with the firmware file for the simulated module of its platform
  # (sim/CMakeLists.txt makes them; without the simulator the folders ship empty).
  # The drift watch of a plant's history as a systemd user service and timer (talvo watch).
  install(FILES ${PROJECT_SOURCE_DIR}/cli/systemd/talvo-watch.service ${PROJECT_SOURCE_DIR}/cli/systemd/talvo-watch.timer
          DESTINATION lib/systemd/user)
  set(empty ${CMAKE_BINARY_DIR}/package/empty)
  file(MAKE_DIRECTORY ${empty})
  foreach(platform m5-talvo m7-talvo n1m-talvo)
    install(DIRECTORY ${empty}/ DESTINATION ${TALVO_LIBRARY_DIR}/images/${platform})
  endforeach()
  if(TALVO_FIRMWARE_FILES)
    foreach(f ${TALVO_FIRMWARE_FILES})
      file(RELATIVE_PATH rel ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} ${f})
      get_filename_component(dir ${rel} DIRECTORY)
      install(FILES ${f} DESTINATION ${TALVO_LIBRARY_DIR}/${dir})
    endforeach()
  endif()

  talvo_package_documents()

  # The Debian package. Its removal runs the uninstall hook; the binaries are stripped (no debug
  # symbols are shipped). Depends: what dpkg-shlibdeps finds for the binaries' NEEDED entries
  # (cmake/package/ShlibDepends.cmake, run by cpack) plus what is loaded at run time.
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGE_NAME talvo-workbench)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
      "configuration and test tool of the TALVO counter, timer and pulse-output module")
  set(CPACK_PACKAGE_DESCRIPTION "Reads, edits and writes the configuration of TALVO modules over ZEI Ethernet,
a serial port or the comm server of the PLC programming software; watches and
commands the module's I/O; downloads firmware. Includes the installer helpers
and the uninstall hook.")
  set(TALVO_PACKAGE_CONTACT "TALVO Workbench maintainers <talvo-workbench@example.org>"
      CACHE STRING "The package's maintainer (name <address>)")
  set(CPACK_PACKAGE_CONTACT "${TALVO_PACKAGE_CONTACT}")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_STRIP_FILES TRUE)
  # CPack's own dependency scan would also add ldconfig calls for the private libraries.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  # Loaded at run time, so no NEEDED entry names them: the desktop's SVG icons need Qt's SVG image
  # plugin, and the memory map report prints in DejaVu Sans Mono.
  set(depends "")
  if(TARGET TALVOwbD)
    list(APPEND depends libqt6svg6 fonts-dejavu-core)
  endif()
  set(TALVO_PACKAGE_EXTRA_DEPENDS "${depends}" CACHE STRING
      "Packages the .deb depends on beside those its binaries' NEEDED entries give (a list)")
  set(elves "")
  foreach(t TalvoWB zei talvo_platform InstTLV UnTALVO OXPLink talvo talvo-sim talvo-commserver
            talvo-uninstall-hook TALVOwbD)
    if(TARGET ${t})
      list(APPEND elves "$<TARGET_FILE:${t}>")
    endif()
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/CPackProjectConfig.cmake CONTENT
"set(TALVO_SHLIBDEPS_FILES \"${elves}\")
set(TALVO_SHLIBDEPS_PRIVATE_DIR \"${CMAKE_LIBRARY_OUTPUT_DIRECTORY}\")
set(TALVO_PACKAGE_EXTRA_DEPENDS \"${TALVO_PACKAGE_EXTRA_DEPENDS}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/package/ShlibDepends.cmake\")
")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/CPackProjectConfig.cmake)
  set(TALVO_PACKAGE_PREFIX /usr)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package/prerm.in ${CMAKE_BINARY_DIR}/package/prerm @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/package/prerm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
  include(CPack)
endmacro()
