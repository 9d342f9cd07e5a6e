# Installer helpers: the installation search over a whole drive of a Wine prefix.
if(TARGET talvo_installer)
  add_executable(installer_search_bench ${CMAKE_CURRENT_LIST_DIR}/installer_search_bench.cpp)
  talvo_settings(installer_search_bench)
  target_link_libraries(installer_search_bench PRIVATE talvo::installer benchmark::benchmark)
endif()
