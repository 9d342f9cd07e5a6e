#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <filesystem>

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
    std::string name = info.dli_fname;
    if (name.empty() || name[0] == '/') return name;
    // The loader names the program as it was started (e.g. "build/bin/TALVOwbD"), relative to the
    // folder the process started in; the kernel knows the program's absolute path.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && std::filesystem::equivalent(self, name, ec)) return self.string();
    const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    return ec ? name : absolute.lexically_normal().string();
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
