#pragma once

#include "platform/Export.h"

#include <string>

// Loading a shared library at run time and finding its exports (dlopen/dlsym), and the path of
// the library that holds a given address (dladdr). Nothing here throws.
class TALVO_PLATFORM_API CDynamicLibrary {
public:
    CDynamicLibrary() = default;
    ~CDynamicLibrary();
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;

    // Loads the library at `path` (a name without a slash is searched as dlopen does). False with
    // Error() set when it cannot be loaded; a library already open here is unloaded first.
    bool Open(const std::string& path);
    // Unloads it; the addresses found through it are invalid from then on.
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

    // The address of the exported symbol, or null (Error() says why).
    void* Symbol(const char* name);
    template <class F>
    F Function(const char* name) {
        return reinterpret_cast<F>(Symbol(name));
    }

    // The loader's message for the last failure, empty after a success.
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

// The absolute path of the loaded file (library or program) that holds `address`; empty when
// unknown.
TALVO_PLATFORM_API std::string ModulePathOf(const void* address);

// The folder part of a path ("/a/b/lib.so" -> "/a/b"; "lib.so" -> ".").
TALVO_PLATFORM_API std::string FolderOf(const std::string& path);
