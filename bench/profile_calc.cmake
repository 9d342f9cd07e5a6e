# Time of one pulse profile calculation per profile type, at the defaults and the worst cases.
if(TARGET talvo_wb_model AND TARGET benchmark::benchmark)
  add_executable(profile_calc_bench ${CMAKE_CURRENT_LIST_DIR}/profile_calc_bench.cpp)
  talvo_settings(profile_calc_bench)
  target_link_libraries(profile_calc_bench PRIVATE benchmark::benchmark talvo::wb_model talvo::testkit)
endif()
