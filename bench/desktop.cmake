# The desktop: start of TALVOwbD --demo to the main window's first paint (offscreen), and the CPU
# the online main window takes over 10 s of its pollings.
if(TARGET talvo_gui)
  add_executable(desktop_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_bench.cpp)
  target_link_libraries(desktop_bench PRIVATE talvo::gui)
  talvo_settings(desktop_bench)
endif()
