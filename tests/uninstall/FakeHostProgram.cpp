// Stands in for TALVOwbD in the uninstall tests: writes "started", its arguments and its current
// folder to the file named by TALVO_FAKE_HOST_RECORD, waits a moment, then writes "finished" and
// exits 3 (the hook does not use the exit code).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const char* record = std::getenv("TALVO_FAKE_HOST_RECORD");
    if (record == nullptr) return 1;
    std::FILE* f = std::fopen(record, "w");
    if (f == nullptr) return 1;
    char cwd[4096] = {};
    if (::getcwd(cwd, sizeof(cwd)) == nullptr) cwd[0] = '\0';
    std::fprintf(f, "started\ncwd=%s\n", cwd);
    for (int i = 0; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
    std::fflush(f);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::fprintf(f, "finished\n");
    std::fclose(f);
    return 3;
}
