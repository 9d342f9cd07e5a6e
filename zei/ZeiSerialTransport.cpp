// ZeiSerialTransport.cpp - the serial transport over the platform's serial ports (real ports
// through libserialport, pseudo-terminals through termios). One device per line; packets are
// framed only by their header's length field.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ZeiInternal.h"
#include "platform/SerialPorts.h"

namespace zei {

namespace {

// Port time-outs: a read may take 100 ms per byte plus 1000 ms, with at most 1000 ms between
// two received bytes; a write 100 ms per byte plus 1000 ms.
constexpr uint32_t SERIAL_MS_PER_BYTE = 100;
constexpr uint32_t SERIAL_MS_CONSTANT = 1000;
constexpr uint32_t SERIAL_MS_INTERVAL = 1000;
constexpr size_t SERIAL_HANDLE_OFFSET = 8;

ZEISerialAddress SerialOf(const ZEIDeviceRec* device) {
    ZEISerialAddress s{};
    std::memcpy(&s, device->address, sizeof s);
    return s;
}

uint32_t HandleOf(const ZEIDeviceRec* device) {
    uint32_t h = 0;
    std::memcpy(&h, device->address + SERIAL_HANDLE_OFFSET, sizeof h);
    return h;
}

void SetHandle(ZEIDeviceRec* device, uint32_t h) { std::memcpy(device->address + SERIAL_HANDLE_OFFSET, &h, sizeof h); }

CSerialPort* PortOf(const ZEIDeviceRec* device) { return static_cast<CSerialPort*>(ZeiHandleGet(HandleOf(device))); }

// Reads exactly n bytes within the port time-outs; *got receives how many came.
int32_t ReadExact(CSerialPort& port, uint8_t* out, size_t n, size_t* got) {
    *got = 0;
    const uint32_t start = ZEINowMs();
    const uint32_t total = SERIAL_MS_CONSTANT + SERIAL_MS_PER_BYTE * static_cast<uint32_t>(n);
    while (*got < n) {
        const uint32_t elapsed = ZEINowMs() - start;
        if (elapsed >= total) break;
        uint32_t wait = total - elapsed;
        if (*got > 0 && wait > SERIAL_MS_INTERVAL) wait = SERIAL_MS_INTERVAL;
        size_t part = 0;
        const int r = port.ReadSome(out + *got, n - *got, wait, &part);
        if (r != 0) return r;
        // Nothing in the wait: the interval between two bytes ran out, or the line hung up.
        if (part == 0) break;
        *got += part;
    }
    return 0;
}

int32_t SerialOpen(ZEITransportRec*, ZEIDeviceRec* device) {
    const ZEISerialAddress s = SerialOf(device);
    char name[8];
    std::snprintf(name, sizeof name, "COM%u:", static_cast<unsigned>(s.comPort));
    char path[512];
    SetHandle(device, 0);
    if (!ZeiSerialPortPath(name, path, sizeof path)) return ENOENT;
    CSerialSettings settings;
    settings.baudRate = s.baudRate;
    settings.dataBits = s.byteSize;
    settings.parity = s.parity;
    settings.stopBits = s.stopBits;
    std::unique_ptr<CSerialPort> port;
    const int r = CSerialPort::Open(path, settings, port);
    if (r != 0) return r;
    SetHandle(device, ZeiHandleFor(port.release()));
    return 0;
}

int32_t SerialClose(ZEIDeviceRec* device) {
    const uint32_t h = HandleOf(device);
    SetHandle(device, 0);
    delete static_cast<CSerialPort*>(ZeiHandleGet(h));
    ZeiHandleRelease(h);
    return 0;
}

int32_t SerialSend(ZEITransportRec*, ZEIDeviceRec* device, const uint8_t* packet, size_t n) {
    CSerialPort* port = PortOf(device);
    if (port == nullptr) return ZEI_ERR_NO_DEVICE;
    return port->Write(packet, n, SERIAL_MS_CONSTANT + SERIAL_MS_PER_BYTE * static_cast<uint32_t>(n));
}

// One packet: the header, then as many bytes as it announces. The line waits within its port
// time-outs, whatever the engine's wait.
int32_t SerialReceive(ZEITransportRec*, ZEIDeviceRec* device, uint8_t* buffer, int* length, uint32_t, int* foreign) {
    *foreign = 0;
    CSerialPort* port = PortOf(device);
    if (port == nullptr) return ZEI_ERR_NO_DEVICE;
    const size_t cap = *length > 0 ? static_cast<size_t>(*length) : 0;
    if (cap < ZEI_HEADER_SIZE) return ZEI_ERR_BUFFER_SMALL;
    size_t got = 0;
    int32_t r = ReadExact(*port, buffer, ZEI_HEADER_SIZE, &got);
    if (r != 0) return r;
    if (got < ZEI_HEADER_SIZE) return ZEI_ERR_SERIAL_SHORT;
    const size_t announced = ZeiGetU16(buffer + ZEI_OFS_LENGTH);
    if (announced > cap - ZEI_HEADER_SIZE) {
        // More than the reply can hold: take the packet off the line and drop it.
        uint8_t sink[256];
        size_t left = announced;
        while (left > 0) {
            const size_t part = left < sizeof sink ? left : sizeof sink;
            r = ReadExact(*port, sink, part, &got);
            if (r != 0) return r;
            if (got < part) break;
            left -= part;
        }
        return ZEI_ERR_TOO_LARGE;
    }
    r = ReadExact(*port, buffer + ZEI_HEADER_SIZE, announced, &got);
    if (r != 0) return r;
    if (got < announced) return ZEI_ERR_SERIAL_SHORT;
    *length = static_cast<int>(ZEI_HEADER_SIZE + announced);
    return 0;
}

} // namespace

bool ZeiSerialPortPath(const char* portName, char* path, size_t pathSize) {
    // "COMn:" -> n
    if (std::strncmp(portName, "COM", 3) != 0) return false;
    char* end = nullptr;
    const unsigned long n = std::strtoul(portName + 3, &end, 10);
    if (end == portName + 3 || std::strcmp(end, ":") != 0 || n == 0 || n > 255) return false;
    const std::string p = ComPortPath(static_cast<unsigned>(n));
    const int w = std::snprintf(path, pathSize, "%s", p.c_str());
    return !p.empty() && w > 0 && static_cast<size_t>(w) < pathSize;
}

const CZeiTransportOps ZEI_SERIAL_OPS{SerialOpen, SerialClose, SerialSend, SerialReceive};

} // namespace zei
