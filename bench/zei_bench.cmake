# ZEI library: shared-RAM round trip beside raw UDP, CPU while waiting.
if(TARGET zei)
  add_executable(zei_bench ${CMAKE_CURRENT_LIST_DIR}/zei_bench.cpp)
  talvo_settings(zei_bench)
  target_link_libraries(zei_bench PRIVATE talvo::zei zei_codec benchmark::benchmark)
endif()
