// ZeiSerialTransport.cpp - the serial transport over termios (real ports and
// pseudo-terminals alike). One device per line; packets are framed only by
// their header's length field.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include "ZeiInternal.h"

namespace zei {

namespace {

// Port time-outs: a read may take 100 ms per byte plus 1000 ms, with at most
// 1000 ms between two received bytes; a write 100 ms per byte plus 1000 ms.
constexpr uint32_t SERIAL_MS_PER_BYTE = 100;
constexpr uint32_t SERIAL_MS_CONSTANT = 1000;
constexpr uint32_t SERIAL_MS_INTERVAL = 1000;
constexpr size_t SERIAL_HANDLE_OFFSET = 8;

ZEISerialAddress SerialOf(const ZEIDeviceRec* device)
{
    ZEISerialAddress s{};
    std::memcpy(&s, device->address, sizeof s);
    return s;
}

uint32_t HandleOf(const ZEIDeviceRec* device)
{
    uint32_t h = 0;
    std::memcpy(&h, device->address + SERIAL_HANDLE_OFFSET, sizeof h);
    return h;
}

void SetHandle(ZEIDeviceRec* device, uint32_t h)
{
    std::memcpy(device->address + SERIAL_HANDLE_OFFSET, &h, sizeof h);
}

bool BaudConstant(uint32_t baud, speed_t* out)
{
    static const struct { uint32_t baud; speed_t code; } table[] = {
        {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
        {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
        {460800, B460800}, {921600, B921600}};
    for (const auto& e : table)
        if (e.baud == baud) {
            *out = e.code;
            return true;
        }
    return false;
}

int32_t ApplySettings(int fd, const ZEISerialAddress& s)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return errno;
    cfmakeraw(&tio);
    speed_t speed = B0;
    if (!BaudConstant(s.baudRate, &speed)) return EINVAL;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (s.byteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return EINVAL;
    }
    switch (s.parity) {
    case 0: break;
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: return EINVAL;
    }
    switch (s.stopBits) {
    case 0: break;
    case 1:  // one and a half: what the line does with CSTOPB at 5 data bits
    case 2: tio.c_cflag |= CSTOPB; break;
    default: return EINVAL;
    }
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return errno;
    return 0;
}

// Reads exactly n bytes within the port time-outs; *got receives how many came.
int32_t ReadExact(int fd, uint8_t* out, size_t n, size_t* got)
{
    *got = 0;
    const uint32_t start = ZEINowMs();
    const uint32_t total = SERIAL_MS_CONSTANT + SERIAL_MS_PER_BYTE * static_cast<uint32_t>(n);
    while (*got < n) {
        const uint32_t elapsed = ZEINowMs() - start;
        if (elapsed >= total) break;
        uint32_t wait = total - elapsed;
        if (*got > 0 && wait > SERIAL_MS_INTERVAL) wait = SERIAL_MS_INTERVAL;
        pollfd p{fd, POLLIN, 0};
        const int pr = poll(&p, 1, static_cast<int>(wait));
        if (pr < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (pr == 0) {
            if (*got > 0) break;  // the interval between two bytes ran out
            continue;
        }
        const ssize_t r = read(fd, out + *got, n - *got);
        if (r < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return errno;
        }
        if (r == 0) {
            // Hang-up (a pseudo-terminal without its other side): nothing more will come.
            break;
        }
        *got += static_cast<size_t>(r);
    }
    return 0;
}

}  // namespace

bool ZeiSerialPortPath(const char* portName, char* path, size_t pathSize)
{
    // "COMn:" -> n
    if (std::strncmp(portName, "COM", 3) != 0) return false;
    char* end = nullptr;
    const unsigned long n = std::strtoul(portName + 3, &end, 10);
    if (end == portName + 3 || std::strcmp(end, ":") != 0 || n == 0 || n > 255) return false;
    char var[16];
    std::snprintf(var, sizeof var, "ZEI_COM%lu", n);
    const char* env = std::getenv(var);
    int w;
    if (env != nullptr && *env != '\0') w = std::snprintf(path, pathSize, "%s", env);
    else w = std::snprintf(path, pathSize, "/dev/ttyS%lu", n - 1);
    return w > 0 && static_cast<size_t>(w) < pathSize;
}

int32_t ZeiSerialOpen(ZEIDeviceRec* device)
{
    const ZEISerialAddress s = SerialOf(device);
    char name[8];
    std::snprintf(name, sizeof name, "COM%u:", static_cast<unsigned>(s.comPort));
    char path[512];
    SetHandle(device, 0);
    if (!ZeiSerialPortPath(name, path, sizeof path)) return ENOENT;
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    // Not shared: a second open of the same port is refused.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    SetHandle(device, ZeiHandleFromFd(fd));
    return ApplySettings(fd, s);
}

int32_t ZeiSerialClose(ZEIDeviceRec* device)
{
    const int fd = ZeiFdFromHandle(HandleOf(device));
    SetHandle(device, 0);
    if (fd >= 0) close(fd);
    return 0;
}

int32_t ZeiSerialSend(ZEIDeviceRec* device, const uint8_t* packet, size_t n)
{
    const int fd = ZeiFdFromHandle(HandleOf(device));
    if (fd < 0) return ZEI_ERR_NO_DEVICE;
    const uint32_t start = ZEINowMs();
    const uint32_t total = SERIAL_MS_CONSTANT + SERIAL_MS_PER_BYTE * static_cast<uint32_t>(n);
    size_t done = 0;
    while (done < n) {
        const uint32_t elapsed = ZEINowMs() - start;
        if (elapsed >= total) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int pr = poll(&p, 1, static_cast<int>(total - elapsed));
        if (pr < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (pr == 0) continue;
        const ssize_t w = write(fd, packet + done, n - done);
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(w);
    }
    return 0;
}

int32_t ZeiSerialRead(ZEIDeviceRec* device, uint8_t* buffer, int* length)
{
    const int fd = ZeiFdFromHandle(HandleOf(device));
    if (fd < 0) return ZEI_ERR_NO_DEVICE;
    const size_t cap = *length > 0 ? static_cast<size_t>(*length) : 0;
    if (cap < ZEI_HEADER_SIZE) return ZEI_ERR_BUFFER_SMALL;
    size_t got = 0;
    int32_t r = ReadExact(fd, buffer, ZEI_HEADER_SIZE, &got);
    if (r != 0) return r;
    if (got < ZEI_HEADER_SIZE) return ZEI_ERR_SERIAL_SHORT;
    const size_t announced = ZeiGetU16(buffer + ZEI_OFS_LENGTH);
    if (announced > cap - ZEI_HEADER_SIZE) {
        // More than the reply can hold: take the packet off the line and drop it.
        uint8_t sink[256];
        size_t left = announced;
        while (left > 0) {
            const size_t part = left < sizeof sink ? left : sizeof sink;
            r = ReadExact(fd, sink, part, &got);
            if (r != 0) return r;
            if (got < part) break;
            left -= part;
        }
        return ZEI_ERR_TOO_LARGE;
    }
    r = ReadExact(fd, buffer + ZEI_HEADER_SIZE, announced, &got);
    if (r != 0) return r;
    if (got < announced) return ZEI_ERR_SERIAL_SHORT;
    *length = static_cast<int>(ZEI_HEADER_SIZE + announced);
    return 0;
}

}  // namespace zei
