# talvo backup --history of the 16-controller plant against a plain backup of it.
if(TARGET talvo_sim AND TARGET talvo_cli)
  add_executable(history_bench ${CMAKE_CURRENT_LIST_DIR}/history_bench.cpp)
  talvo_settings(history_bench)
  target_link_libraries(history_bench PRIVATE talvo_cli talvo_sim talvo::testkit benchmark::benchmark)
endif()
