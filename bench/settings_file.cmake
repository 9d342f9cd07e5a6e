# Installer helpers: reading a large settings file.
if(TARGET talvo_installer)
  add_executable(settings_file_bench ${CMAKE_CURRENT_LIST_DIR}/settings_file_bench.cpp)
  talvo_settings(settings_file_bench)
  target_link_libraries(settings_file_bench PRIVATE talvo::installer benchmark::benchmark)
endif()
