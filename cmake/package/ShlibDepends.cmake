# Run by cpack (CPACK_PROJECT_CONFIG_FILE): the package's Depends line from what dpkg-shlibdeps
# finds for the NEEDED entries of its binaries (the private libraries resolved in the build's
# library folder), plus TALVO_PACKAGE_EXTRA_DEPENDS.
find_program(TALVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT TALVO_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps is not installed (dpkg-dev): the package's Depends cannot be found")
endif()
# dpkg-shlibdeps wants a debian/control in its working folder; one of its own per run.
string(RANDOM LENGTH 8 tag)
set(scratch "${TALVO_SHLIBDEPS_PRIVATE_DIR}/../package/shlibdeps-${tag}")
file(MAKE_DIRECTORY "${scratch}/debian")
file(WRITE "${scratch}/debian/control" "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C ${TALVO_DPKG_SHLIBDEPS} --ignore-missing-info -O
                        "-l${TALVO_SHLIBDEPS_PRIVATE_DIR}" ${TALVO_SHLIBDEPS_FILES}
                WORKING_DIRECTORY "${scratch}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${scratch}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${err}")
endif()
string(REGEX REPLACE "^.*shlibs:Depends=" "" depends "${out}")
string(STRIP "${depends}" depends)
foreach(p ${TALVO_PACKAGE_EXTRA_DEPENDS})
  string(APPEND depends ", ${p}")
endforeach()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
