#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// A fresh directory for one test, named after the running test and unique per process; removed
// with everything in it when the object goes away.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of `name` inside the directory (the file is not created).
    std::filesystem::path File(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The whole content of a file ("" when it cannot be read), and a file written with exactly `bytes`.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// A UDP port on 127.0.0.1 that was free a moment ago (the kernel's choice of an ephemeral port).
uint16_t FreeUdpPort();

// Sets an environment variable for its lifetime and restores the old value (or its absence) after.
class CScopedEnv {
public:
    CScopedEnv(std::string name, const std::string& value);
    ~CScopedEnv();
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Points ZEI_BROADCAST_ADDR at 127.255.255.255 and a free port, so that discovery stays on loopback.
class CLoopbackBroadcast {
public:
    CLoopbackBroadcast();
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.255.255.255:" + std::to_string(port_); }

private:
    uint16_t port_;
    CScopedEnv env_;
};
