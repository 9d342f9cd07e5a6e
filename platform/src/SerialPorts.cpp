/*
 * Opens, reads, writes and lists serial ports behind one interface with two drivers: libserialport
 * for the ports it knows, and termios for pseudo-terminals. CSerialPort::Open picks the driver,
 * takes an exclusive lock and applies the settings before it hands out the port. Both drivers
 * report failures as errno values, with 0 for success, and the port object closes its device when
 * destroyed. The last functions map port numbers to paths and put open failures into words.
 */
#include "platform/SerialPorts.h"

#include <libserialport.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

CSerialPort::~CSerialPort() = default;
ISerialPortCatalog::~ISerialPortCatalog() = default;

namespace {

// Unix98 pseudo-terminal slaves have the majors 136..143.
constexpr unsigned PTY_SLAVE_MAJOR_FIRST = 136;
constexpr unsigned PTY_SLAVE_MAJOR_LAST = 143;

bool IsPseudoTerminalPath(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a pseudo-terminal is recognised too.
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return m >= PTY_SLAVE_MAJOR_FIRST && m <= PTY_SLAVE_MAJOR_LAST;
}

uint32_t NowMs() {
    using namespace std::chrono;
    // The value wraps at 32 bits, which is harmless as long as callers use only unsigned
    // differences: from 4294967290 to 10 is 16 ms.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Never 0, so a failure that left errno unset cannot pass for success.
int Errno() { return errno != 0 ? errno : EIO; }

// ---- termios (pseudo-terminals) ----------------------------------------------------------------

bool BaudConstant(uint32_t baud, speed_t* out) {
    static const struct {
        uint32_t baud;
        speed_t code;
    } table[] = {{50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
                 {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
                 {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
                 {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& e : table)
        if (e.baud == baud) {
            *out = e.code;
            return true;
        }
    // A speed outside the table, such as 250000, is refused and not rounded to a neighbour.
    return false;
}

// Builds the whole configuration in tio and applies it with one tcsetattr at the end, so a value
// refused with EINVAL leaves the line as it was. Data bits 8, parity 0 and stop bits 0 mean 8
// bits, no parity and one stop bit.
int ApplyTermios(int fd, const CSerialSettings& s) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return Errno();
    cfmakeraw(&tio);
    speed_t speed = B0;
    if (!BaudConstant(s.baudRate, &speed)) return EINVAL;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    // The flags below are only OR-ed in, so what the line had before, and the CS8 that cfmakeraw
    // sets, must go first.
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (s.dataBits) {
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
    // CMSPAR makes the parity bit constant: with PARODD it is 1 (mark), without it 0 (space).
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: return EINVAL;
    }
    switch (s.stopBits) {
    case 0: break;
    case 1: // one and a half: what the line does with CSTOPB at 5 data bits
    case 2: tio.c_cflag |= CSTOPB; break;
    default: return EINVAL;
    }
    // CLOCAL ignores the modem control lines, so a missing carrier does not matter; CREAD turns
    // the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    // With both at 0 a read returns at once with what is there; the waiting is left to poll.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return Errno();
    return 0;
}

// Owns the descriptor from construction on and drives it with poll, so that each call keeps to its
// time-out.
class CTermiosPort final : public CSerialPort {
public:
    explicit CTermiosPort(int fd) : fd_(fd) {}
    ~CTermiosPort() override { close(fd_); }

    int ReadSome(uint8_t* buffer, size_t n, uint32_t timeoutMs, size_t* got) override {
        *got = 0;
        if (n == 0) return 0;
        const uint32_t start = NowMs();
        for (;;) {
            // The time-out covers the whole call, retries included: interrupted after 30 of 100
            // ms, poll waits only 70 more.
            const uint32_t elapsed = NowMs() - start;
            if (elapsed >= timeoutMs) return 0;
            pollfd p{fd_, POLLIN, 0};
            const int pr = poll(&p, 1, static_cast<int>(timeoutMs - elapsed));
            if (pr < 0) {
                if (errno == EINTR) continue;
                return Errno();
            }
            // A time-out is no error: the caller gets 0 with *got left at 0.
            if (pr == 0) return 0;
            const ssize_t r = read(fd_, buffer, n);
            if (r < 0) {
                // The data may be gone again after poll reported it, so the wait resumes with the
                // time left.
                if (errno == EAGAIN || errno == EINTR) continue;
                return Errno();
            }
            *got = static_cast<size_t>(r);
            return 0; // 0 bytes: hang-up, nothing more will come
        }
    }

    // Sends the whole buffer, in several pieces if need be, within one time-out. On ETIMEDOUT or
    // another error a part may already have been sent, and the caller is not told how much.
    int Write(const uint8_t* data, size_t n, uint32_t timeoutMs) override {
        const uint32_t start = NowMs();
        size_t done = 0;
        while (done < n) {
            const uint32_t elapsed = NowMs() - start;
            if (elapsed >= timeoutMs) return ETIMEDOUT;
            pollfd p{fd_, POLLOUT, 0};
            const int pr = poll(&p, 1, static_cast<int>(timeoutMs - elapsed));
            if (pr < 0) {
                if (errno == EINTR) continue;
                return Errno();
            }
            // Goes back to the check at the top, which ends the call with ETIMEDOUT once the time
            // is used up.
            if (pr == 0) continue;
            const ssize_t w = write(fd_, data + done, n - done);
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return Errno();
            }
            done += static_cast<size_t>(w);
        }
        return 0;
    }

    bool IsPseudoTerminal() const override { return true; }

private:
    int fd_;
};

int OpenTermios(const std::string& path, const CSerialSettings& settings, std::unique_ptr<CSerialPort>& port) {
    // O_NOCTTY keeps the device from becoming this process's controlling terminal; O_NONBLOCK
    // keeps reads and writes from blocking past the poll time-outs.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Errno();
    // The lock is advisory: it keeps out only programs that ask for it too, and a port already
    // locked answers EWOULDBLOCK at once.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int err = Errno();
        close(fd);
        return err;
    }
    const int r = ApplyTermios(fd, settings);
    if (r != 0) {
        close(fd);
        return r;
    }
    // Up to here each failure closes fd itself; from now on the port object does.
    port = std::make_unique<CTermiosPort>(fd);
    return 0;
}

// ---- libserialport -------------------------------------------------------------------------------

int SpError(sp_return r) {
    switch (r) {
    case SP_OK: return 0;
    case SP_ERR_ARG: return EINVAL;
    case SP_ERR_MEM: return ENOMEM;
    case SP_ERR_SUPP: return ENOTSUP;
    case SP_ERR_FAIL:
    default: {
        // SP_ERR_FAIL stands for a failed system call, whose own code the library keeps.
        const int e = sp_last_error_code();
        return e != 0 ? e : EIO;
    }
    }
}

// Library calls return a negative code on failure and 0 or a byte count otherwise, so any result
// that is not negative counts as success.
int SpResult(int r) { return r < 0 ? SpError(static_cast<sp_return>(r)) : 0; }

// libserialport waits forever on a time-out of 0; the shortest wait here is 1 ms.
unsigned SpTimeout(uint32_t ms) { return ms == 0 ? 1u : ms; }

// Owns the sp_port: it closes and then frees it, so nobody else may free a port given to this
// class.
class CLibSerialPort final : public CSerialPort {
public:
    explicit CLibSerialPort(sp_port* port) : port_(port) {}
    ~CLibSerialPort() override {
        sp_close(port_);
        sp_free_port(port_);
    }

    int ReadSome(uint8_t* buffer, size_t n, uint32_t timeoutMs, size_t* got) override {
        *got = 0;
        if (n == 0) return 0;
        // Returns as soon as some bytes have come and does not wait for all n; 0 bytes means that
        // the time ran out.
        const int r = sp_blocking_read_next(port_, buffer, n, SpTimeout(timeoutMs));
        if (r < 0) return SpResult(r);
        *got = static_cast<size_t>(r);
        return 0;
    }

    int Write(const uint8_t* data, size_t n, uint32_t timeoutMs) override {
        const int r = sp_blocking_write(port_, data, n, SpTimeout(timeoutMs));
        if (r < 0) return SpResult(r);
        // The blocking write stops early only when its time is up, so a short count is a time-out.
        return static_cast<size_t>(r) < n ? ETIMEDOUT : 0;
    }

    bool IsPseudoTerminal() const override { return false; }

private:
    sp_port* port_;
};

// Parity, data bits and stop bits are checked before the first setter, so a bad value among them
// changes nothing. After that the first setter that fails ends the chain, and those before it stay
// applied.
int Configure(sp_port* port, const CSerialSettings& s) {
    sp_parity parity = SP_PARITY_NONE;
    switch (s.parity) {
    case 0: parity = SP_PARITY_NONE; break;
    case 1: parity = SP_PARITY_ODD; break;
    case 2: parity = SP_PARITY_EVEN; break;
    case 3: parity = SP_PARITY_MARK; break;
    case 4: parity = SP_PARITY_SPACE; break;
    default: return EINVAL;
    }
    if (s.dataBits < 5 || s.dataBits > 8 || s.stopBits > 2) return EINVAL;
    // One and a half stop bits are two on this platform's lines (as with termios).
    const int stopBits = s.stopBits == 0 ? 1 : 2;
    int r = SpResult(sp_set_baudrate(port, static_cast<int>(s.baudRate)));
    if (r == 0) r = SpResult(sp_set_bits(port, s.dataBits));
    if (r == 0) r = SpResult(sp_set_parity(port, parity));
    if (r == 0) r = SpResult(sp_set_stopbits(port, stopBits));
    if (r == 0) r = SpResult(sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE));
    return r;
}

// Takes over port whatever the outcome: it is freed here if it cannot be opened, and otherwise
// belongs to the CLibSerialPort. The out parameter is set only on full success.
int OpenLibSerialPort(sp_port* port, const CSerialSettings& settings, std::unique_ptr<CSerialPort>& out) {
    int r = SpResult(sp_open(port, SP_MODE_READ_WRITE));
    if (r != 0) {
        sp_free_port(port);
        return r;
    }
    // Made before the lock and the settings, so that each later return closes and frees the port.
    auto owner = std::make_unique<CLibSerialPort>(port);
    int fd = -1;
    // Not shared: a second open of the same port is refused.
    if (sp_get_port_handle(port, &fd) == SP_OK && fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) return Errno();
    r = Configure(port, settings);
    if (r != 0) return r;
    out = std::move(owner);
    return 0;
}

class CSystemSerialPorts final : public ISerialPortCatalog {
public:
    std::vector<CSerialPortInfo> ListPorts() override {
        std::vector<CSerialPortInfo> ports;
        sp_port** list = nullptr;
        if (sp_list_ports(&list) != SP_OK || list == nullptr) return ports;
        // The list ends with a null pointer; ports without a name are skipped.
        for (size_t i = 0; list[i] != nullptr; ++i) {
            const char* name = sp_get_port_name(list[i]);
            const char* description = sp_get_port_description(list[i]);
            if (name == nullptr) continue;
            ports.push_back({name, true, description != nullptr ? description : ""});
        }
        sp_free_port_list(list);
        return ports;
    }

    // Looks the device up without opening it, so a port in use can be described too. An empty
    // path, a missing file or another kind of device comes back with present false.
    CSerialPortInfo Describe(const std::string& path) override {
        CSerialPortInfo info{path, false, {}};
        struct stat st {};
        if (path.empty() || stat(path.c_str(), &st) != 0) return info;
        sp_port* port = nullptr;
        if (sp_get_port_by_name(path.c_str(), &port) == SP_OK && port != nullptr) {
            const char* description = sp_get_port_description(port);
            info.present = true;
            info.description = description != nullptr ? description : "";
            sp_free_port(port);
        } else if (IsPseudoTerminalPath(path)) {
            info.present = true;
            info.description = "pseudo-terminal";
        }
        return info;
    }
};

} // namespace

int CSerialPort::Open(const std::string& path, const CSerialSettings& settings, std::unique_ptr<CSerialPort>& port) {
    // Any port the caller still held is closed first, so reopening the same path does not meet its
    // own lock, and after a failure the pointer is null.
    port.reset();
    struct stat st {};
    // Lets a missing device report its own error, such as ENOENT, instead of the ENOTTY at the
    // end.
    if (stat(path.c_str(), &st) != 0) return Errno();
    sp_port* sp = nullptr;
    if (sp_get_port_by_name(path.c_str(), &sp) == SP_OK && sp != nullptr) return OpenLibSerialPort(sp, settings, port);
    // libserialport knows only the machine's real ports; a pseudo-terminal is driven through termios.
    if (IsPseudoTerminalPath(path)) return OpenTermios(path, settings, port);
    return ENOTTY;
}

// Takes ownership of an open descriptor, which the returned port will close. Neither settings nor
// a lock are applied; a negative fd gives null.
std::unique_ptr<CSerialPort> CSerialPort::Adopt(int fd) {
    if (fd < 0) return nullptr;
    return std::make_unique<CTermiosPort>(fd);
}

ISerialPortCatalog& SystemSerialPorts() {
    // Created on first use and kept until the program ends, so callers may hold on to the
    // reference.
    static CSystemSerialPorts catalog;
    return catalog;
}

std::string ComPortSetting(unsigned n) { return "ZEI_COM" + std::to_string(n); }

// Finds the reason by really opening the port with default settings; if that works, the port is
// closed again on return.
std::string SerialPortOpenProblem(const std::string& path) {
    std::unique_ptr<CSerialPort> port;
    const int rc = CSerialPort::Open(path, CSerialSettings{}, port);
    // What the exclusive lock answers when another open of the port holds it.
    if (rc == EWOULDBLOCK || rc == EAGAIN) return "another program is using it";
    if (rc == ENOTTY) return "it is not a serial port";
    if (rc != 0) return std::strerror(rc);
    return "it is not a serial port the workbench can use";
}

// Numbers 1 to 255 are valid and others give an empty path. A setting in the environment wins, an
// empty one counts as unset, and the fallback counts from zero: port 3 is /dev/ttyS2.
std::string ComPortPath(unsigned n) {
    if (n == 0 || n > 255) return {};
    const char* env = std::getenv(ComPortSetting(n).c_str());
    if (env != nullptr && *env != '\0') return env;
    return "/dev/ttyS" + std::to_string(n - 1);
}
