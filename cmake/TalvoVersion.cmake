# One version source: the project version of the top-level CMakeLists.txt. The header TalvoVersion.h
# (target talvo::version) carries it to the code; the shared libraries take it as VERSION and
# their major version as SOVERSION (talvo_library_version).
configure_file(${CMAKE_CURRENT_LIST_DIR}/TalvoVersion.h.in ${PROJECT_BINARY_DIR}/generated/TalvoVersion.h @ONLY)
add_library(talvo_version INTERFACE)
add_library(talvo::version ALIAS talvo_version)
target_include_directories(talvo_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

function(talvo_library_version target)
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endfunction()
