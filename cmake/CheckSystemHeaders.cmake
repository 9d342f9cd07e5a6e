# cmake -DSOURCE_DIR=<tree> -P CheckSystemHeaders.cmake
cmake_minimum_required(VERSION 3.25)
# The platform layer owns the operating system: no file of the product outside platform/ includes
# a header of the system's own interfaces (POSIX, Linux), only the C and C++ standard headers.
# Fails naming file and header for each one, except for the files this list allows, each with why.
include(${CMAKE_CURRENT_LIST_DIR}/TalvoLayers.cmake)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

# The exceptions: a file (or a folder, ending in /) and the reason it speaks to the system itself.
set(TALVO_SYSTEM_HEADERS_ALLOWED
  # The ZEI library is a library of its own (libzei32_3.so, used by programs that are not ours):
  # its datagram sockets, its waits and its random sequence start are its own business. Its serial
  # lines go through the platform layer.
  "zei/ZeiSocketTransport.cpp" "zei/ZeiLibrary.cpp"
  # The stand-in for the outside IPC library: a library of its own, whose local sockets and peer
  # credentials are its transport, as the ZEI library's sockets are.
  "commlink/ipc/"
  # The simulator plays the devices' side of the wire: its UDP sockets and pseudo-terminals are
  # the devices, not the workbench.
  "sim/Simulator.cpp"
  # The installer helpers are a library of their own (libInstTLV.so, called by the installer, with
  # the ZEI API exported again): their search of Wine prefixes walks directories from open
  # folders, reads owners and extended attributes and PE files on the descriptors it opened.
  "installer/"
)

set(SYSTEM_HEADER_REGEX
    "^(unistd|fcntl|poll|termios|dlfcn|spawn|signal|pthread|netdb|dirent|pwd|grp|syslog|sched|semaphore|ifaddrs|glob|fnmatch|libgen|utime|strings|sys/[a-z_]+|arpa/[a-z_]+|netinet/[a-z_]+|net/[a-z_]+|linux/[a-z_/]+)\\.h$")

set(violations 0)
set(checked 0)
foreach(unit ${TALVO_PRODUCT})
  if(unit STREQUAL "platform" OR NOT IS_DIRECTORY ${SOURCE_DIR}/${unit})
    continue()
  endif()
  file(GLOB_RECURSE files ${SOURCE_DIR}/${unit}/*.h ${SOURCE_DIR}/${unit}/*.hpp ${SOURCE_DIR}/${unit}/*.cpp
                          ${SOURCE_DIR}/${unit}/*.c)
  foreach(file ${files})
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
    set(allowed FALSE)
    foreach(entry ${TALVO_SYSTEM_HEADERS_ALLOWED})
      string(LENGTH "${entry}" n)
      string(SUBSTRING "${rel}" 0 ${n} head)
      if(rel STREQUAL entry OR (entry MATCHES "/$" AND head STREQUAL entry))
        set(allowed TRUE)
      endif()
    endforeach()
    if(allowed)
      continue()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>.*$" "\\1" header "${line}")
      if(header MATCHES "${SYSTEM_HEADER_REGEX}")
        message("${rel}: includes <${header}>, a system header outside the platform layer")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} system header include(s) outside platform/ (see cmake/CheckSystemHeaders.cmake)")
endif()
message(STATUS "system headers: ${checked} files leave the system to the platform layer")
