# Monitor I/O on the desktop at its 50 ms exchange against the simulated plant (talvo-sim in a
# process of its own): the CPU the workbench process takes with both pages and the trend showing.
if(TARGET talvo_gui AND TARGET talvo-sim)
  add_executable(desktop_monitor_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_monitor_bench.cpp)
  target_link_libraries(desktop_monitor_bench PRIVATE talvo::gui)
  target_compile_definitions(desktop_monitor_bench PRIVATE TALVO_SIM_PATH="$<TARGET_FILE:talvo-sim>")
  add_dependencies(desktop_monitor_bench talvo-sim)
  talvo_settings(desktop_monitor_bench)
endif()
