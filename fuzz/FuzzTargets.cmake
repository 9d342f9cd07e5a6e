# The fuzz targets, one per decoder of outside bytes. Included twice:
#  - by fuzz/CMakeLists.txt (TALVO_FUZZ, clang): each target becomes a libFuzzer program fuzz_<name>;
#  - by tests/fuzz/CMakeLists.txt (every build): each target becomes fuzz_replay_<name>, a small
#    program that feeds every file of fuzz/corpus/<name>/ to the same LLVMFuzzerTestOneInput,
#    registered with CTest so the committed corpora keep passing with any compiler.
# The including file defines talvo_fuzz_target(name SOURCES ... LIBS ...) before including this.
set(TALVO_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

# The ZEI library on an in-memory transport: installed through the library's transport table and
# clock seams, so time-outs cost no real time. The library's tests use it too.
if(TARGET zei_static AND NOT TARGET talvo_zei_memory)
  add_library(talvo_zei_memory STATIC ${TALVO_FUZZ_DIR}/ZeiMemoryTransport.cpp)
  talvo_settings(talvo_zei_memory)
  target_include_directories(talvo_zei_memory PUBLIC ${TALVO_FUZZ_DIR})
  target_link_libraries(talvo_zei_memory PUBLIC zei_static)
endif()

if(TARGET talvo_wb_model)
  talvo_fuzz_target(image SOURCES ${TALVO_FUZZ_DIR}/ImageFuzz.cpp LIBS talvo_wb)
endif()
if(TARGET talvo_wb_core)
  talvo_fuzz_target(twb SOURCES ${TALVO_FUZZ_DIR}/TwbFuzz.cpp LIBS talvo_wb)
endif()
if(TARGET talvo_wb_core)
  talvo_fuzz_target(module_read SOURCES ${TALVO_FUZZ_DIR}/ModuleReadFuzz.cpp LIBS talvo_wb talvo::testkit)
endif()
if(TARGET talvo_wb_core)
  talvo_fuzz_target(ceb SOURCES ${TALVO_FUZZ_DIR}/CebFuzz.cpp LIBS talvo_wb)
endif()
if(TARGET talvo_cli)
  talvo_fuzz_target(json_import SOURCES ${TALVO_FUZZ_DIR}/JsonImportFuzz.cpp LIBS talvo_cli)
endif()
if(TARGET talvo_wb_links)
  talvo_fuzz_target(basedef SOURCES ${TALVO_FUZZ_DIR}/BaseDefFuzz.cpp LIBS talvo_wb)
endif()
if(TARGET talvo_zei_memory)
  talvo_fuzz_target(zei_reply SOURCES ${TALVO_FUZZ_DIR}/ZeiReplyFuzz.cpp ${TALVO_FUZZ_DIR}/ZeiReplyOps.cpp
    LIBS talvo_zei_memory)
endif()
if(TARGET talvo_installer)
  talvo_fuzz_target(pe_version SOURCES ${TALVO_FUZZ_DIR}/PeVersionFuzz.cpp LIBS talvo_installer)
  talvo_fuzz_target(settings SOURCES ${TALVO_FUZZ_DIR}/SettingsFuzz.cpp LIBS talvo_installer)
endif()
if(TARGET talvo_sim)
  talvo_fuzz_target(sim_request SOURCES ${TALVO_FUZZ_DIR}/SimRequestFuzz.cpp LIBS talvo_sim)
  talvo_fuzz_target(sim_scenario SOURCES ${TALVO_FUZZ_DIR}/SimScenarioFuzz.cpp LIBS talvo_sim)
endif()
if(TARGET commlink_link)
  talvo_fuzz_target(ipc SOURCES ${TALVO_FUZZ_DIR}/IpcFuzz.cpp LIBS commlink_link)
endif()
