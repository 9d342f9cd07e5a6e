# Configuration transfers: a full 255-block Read Module and Write Module through the main window
# against the simulated plant, beside the floor the protocol sets; CPU while the module answers late.
if(TARGET talvo_sim AND TARGET talvo_wb_core)
  add_executable(transfer_bench ${CMAKE_CURRENT_LIST_DIR}/transfer_bench.cpp)
  talvo_settings(transfer_bench)
  target_link_libraries(transfer_bench PRIVATE talvo_wb talvo_sim talvo::testkit benchmark::benchmark)
endif()
