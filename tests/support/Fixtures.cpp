/*
 * Gives tests short-lived resources on the machine they run on: a directory, file contents, a UDP
 * port and environment settings. CTempDir and CScopedEnv take their resource in the constructor
 * and give it back in the destructor, so leaving scope is the cleanup. CLoopbackBroadcast joins
 * two of the helpers: the port is picked first, then published in an environment variable.
 */
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

// Outside a running test there is no test info and the name stays "talvo".
std::string TestNameForPath() {
    std::string name = "talvo";
    if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info()) {
        name += "-";
        name += info->test_suite_name();
        name += "-";
        name += info->name();
    }
    // Parameterised tests have '/' in their names, which would split the path: "Suite/0" becomes
    // "Suite_0".
    for (char& c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!plain) c = '_';
    }
    return name.substr(0, 100);
}

} // namespace

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

CTempDir::CTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / (TestNameForPath() + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and the iterator range
    // does not bring the terminating zero.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
        throw std::runtime_error(std::string("mkdtemp failed: ") + std::strerror(errno));
    path_ = buf.data();
}

CTempDir::~CTempDir() {
    std::error_code ec;
    // The error_code overload does not throw on a failed removal; a throw from a destructor would
    // end the test program.
    std::filesystem::remove_all(path_, ec);
}

uint16_t FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket failed: ") + std::strerror(errno));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // close may overwrite errno, so the reason is saved first.
        const int err = errno;
        ::close(fd);
        throw std::runtime_error(std::string("no free UDP port: ") + std::strerror(err));
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

CScopedEnv::CScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    // Copied into a string before setenv, which may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
}

CScopedEnv::~CScopedEnv() {
    if (previous_)
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

CLoopbackBroadcast::CLoopbackBroadcast()
    : port_(FreeUdpPort()), env_("ZEI_BROADCAST_ADDR", "127.255.255.255:" + std::to_string(port_)) {}
