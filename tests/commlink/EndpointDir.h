#pragma once
// A fresh endpoint directory with a short path (socket addresses hold at most 107 characters, too
// few for the per-test temporary directories), removed with its contents at the end.
#include <cstdlib>
#include <filesystem>
#include <string>

class CEndpointDir {
public:
    CEndpointDir() {
        char name[] = "/tmp/tipc-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name; // mode 0700
    }
    ~CEndpointDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    CEndpointDir(const CEndpointDir&) = delete;
    CEndpointDir& operator=(const CEndpointDir&) = delete;
    // A directory inside it that does not exist yet.
    std::string Sub(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};
