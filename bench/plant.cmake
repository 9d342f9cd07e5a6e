# Plant-wide backup of generated plants of 16, 256 and 1,000 controllers: wall time, time per module
# and the peak memory of the command's process tree; discovery of the largest plant.
if(TARGET talvo_sim AND TARGET talvo_cli AND TARGET talvo)
  find_package(nlohmann_json REQUIRED)
  add_executable(plant_bench ${CMAKE_CURRENT_LIST_DIR}/plant_bench.cpp)
  talvo_settings(plant_bench)
  target_link_libraries(plant_bench PRIVATE talvo_cli talvo_sim talvo::testkit nlohmann_json::nlohmann_json)
  target_compile_definitions(plant_bench PRIVATE TALVO_PROGRAM="$<TARGET_FILE:talvo>")
  add_dependencies(plant_bench talvo)
endif()
