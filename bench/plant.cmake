# Plant-wide backup: 16 controllers with 48 modules read side by side (one worker per controller)
# against the same modules read one after the other.
if(TARGET talvo_sim AND TARGET talvo_cli)
  add_executable(plant_bench ${CMAKE_CURRENT_LIST_DIR}/plant_bench.cpp)
  talvo_settings(plant_bench)
  target_link_libraries(plant_bench PRIVATE talvo_cli talvo_sim talvo::testkit benchmark::benchmark)
endif()
