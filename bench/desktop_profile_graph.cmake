# The profile editor following the typing: recalculation, the graph's curve and a full paint of
# the graph (QPainter on an image) for the worst-case profiles.
if(TARGET talvo_gui AND TARGET benchmark::benchmark)
  add_executable(desktop_profile_graph_bench ${CMAKE_CURRENT_LIST_DIR}/desktop_profile_graph_bench.cpp)
  target_link_libraries(desktop_profile_graph_bench PRIVATE benchmark::benchmark talvo::gui talvo::testkit)
  talvo_settings(desktop_profile_graph_bench)
endif()
