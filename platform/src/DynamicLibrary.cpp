/*
 * Loads one shared library at a time and looks up symbols in it, leaving the reason of the last
 * failure in error_. Two free functions find the file that a loaded address belongs to and the
 * folder part of a path.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

CDynamicLibrary::~CDynamicLibrary() { Close(); }

bool CDynamicLibrary::Open(const std::string& path) {
    Close();
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* e = dlerror();
        error_ = e != nullptr ? e : "cannot load " + path;
        return false;
    }
    error_.clear();
    return true;
}

void CDynamicLibrary::Close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
}

void* CDynamicLibrary::Symbol(const char* name) {
    if (handle_ == nullptr) {
        error_ = "no library is loaded";
        return nullptr;
    }
    dlerror();
    void* p = dlsym(handle_, name);
    // A symbol may have a null value, so the dlerror text, cleared just before dlsym, tells a
    // failed lookup from a null result.
    const char* e = dlerror();
    if (e != nullptr) {
        error_ = e;
        return nullptr;
    }
    if (p == nullptr)
        error_ = std::string("no symbol ") + name;
    else
        error_.clear();
    return p;
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
