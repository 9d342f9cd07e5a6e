// talvo-uninstall-hook -C PATH: does what the uninstaller does with the uninstall hook. Loads the
// library at PATH (libUnTALVO.so), calls UninstInitialize, which reads the -C option from this
// program's command line, and then UninstUnInitialize.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/DynamicLibrary.h"

#ifndef TALVO_VERSION
#define TALVO_VERSION "unknown"
#endif

int main(int argc, char** argv) {
    std::string library;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            std::printf("talvo-uninstall-hook %s\n", TALVO_VERSION);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: %s -C PATH-OF-libUnTALVO.so\n", argv[0]);
            return 0;
        }
        if ((arg == "-C" || arg == "-c") && i + 1 < argc)
            library = argv[++i];
        else if (arg.size() > 2 && (arg.rfind("-C", 0) == 0 || arg.rfind("-c", 0) == 0))
            library = arg.substr(2);
    }
    if (library.empty()) {
        std::fprintf(stderr, "usage: %s -C PATH-OF-libUnTALVO.so\n", argv[0]);
        return 2;
    }
    CDynamicLibrary hook;
    if (!hook.Open(library)) {
        std::fprintf(stderr, "talvo-uninstall-hook: %s\n", hook.Error().c_str());
        return 1;
    }
    using HookFn = int32_t (*)();
    const auto init = hook.Function<HookFn>("UninstInitialize");
    const auto uninit = hook.Function<HookFn>("UninstUnInitialize");
    if (init == nullptr || uninit == nullptr) {
        std::fprintf(stderr, "talvo-uninstall-hook: %s lacks the hook's exports\n", library.c_str());
        return 1;
    }
    init();
    uninit();
    return 0;
}
