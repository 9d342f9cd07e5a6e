# cmake -DSOURCE_DIR=<tree> -P CheckNoWindowLogic.cmake
cmake_minimum_required(VERSION 3.25)
# Fails (and names file, line and include) when a file of cli/ includes the logic of a window: the
# command line reaches modules through the module session (core/ModuleSession.h) and devices
# through the device finder (links/DeviceFinder.h), never through a dialog or the main window.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
# Window logic, by the include as written: the model's windows (editors/), every dialog's logic
# (...Dlg.h, ...Dlgs.h), and the other windows of the workbench's core.
set(window_headers
  "^editors/"
  "Dlgs?\\.h$"
  "^core/(WorkbenchWindows|MonitorPages|MonitorTrend|FirmwareUpdate|StatusLabel)\\.h$")
set(violations 0)
set(checked 0)
file(GLOB_RECURSE files ${SOURCE_DIR}/cli/*.h ${SOURCE_DIR}/cli/*.cpp)
foreach(file ${files})
  file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    foreach(pattern ${window_headers})
      if(header MATCHES "${pattern}")
        message("${rel}: includes ${header}, the logic of a window")
        math(EXPR violations "${violations} + 1")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) of window logic in cli/")
endif()
message(STATUS "cli: ${checked} files include no window logic")
