// ZeiDevice.cpp - request handling of a simulated ZEI device.
#include "talvo/sim/ZeiDevice.h"

#include <algorithm>
#include <cstring>

#include "ZeiPacket.h"

namespace talvo::sim {

namespace {

using namespace zei;

// Base definition tags: compact (type in the high nibble, value in the low)
// until a type-11 item switches to two-byte tags (type, value).
constexpr uint8_t TAG_SLOT = 0;
constexpr uint8_t TAG_MODULE = 1;
constexpr uint8_t TAG_SLOT_COUNT = 3; // carries no data
constexpr uint8_t TAG_BASE = 7;
constexpr uint8_t TAG_LONG_FORM = 11;
constexpr uint8_t TAG_END = 240;
constexpr uint8_t BASE_DEF_FORMAT = 1;
constexpr int SLOTS_PER_BASE = 16;

constexpr size_t MEMORY_TYPE_SIZE = 4096;
constexpr uint16_t CCM_MEMORY_BASE = 0x100; // CCM data type t lives in memory type 0x100 + t
// The address field has 16 bits and one access covers up to 256 bytes. The farthest access starts
// at 65535 and ends at 65791, still inside 65792 bytes, so the CCM case needs no range check of
// its own.
constexpr size_t CCM_MEMORY_SIZE = 65536 + 256;
constexpr size_t SERIAL_QUEUE_MAX = 1024;
constexpr size_t SETUP_TEXT_MAX = 255;
constexpr size_t IO_OUTPUT_MAX = 1024;
// Result area of a combined memory request: the library lets a request expect
// up to 600 reply bytes after the header (status, count and the results).
constexpr size_t ACCESS_RESULT_MAX = 600 - 4;

// Low byte first, whatever the host's byte order: 0x1234 is appended as 0x34, 0x12. PutU32 keeps
// the same order.
void PutU16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Text is cut at 255 bytes and then closed with a zero, so a stored item takes 1 to 256 bytes. An
// empty string still gives an item, made of the zero alone.
std::vector<uint8_t> TextItem(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.begin() + static_cast<long>(std::min(s.size(), SETUP_TEXT_MAX)));
    v.push_back(0);
    return v;
}

std::vector<uint8_t> U32Item(uint32_t x) {
    std::vector<uint8_t> v;
    PutU32(v, x);
    return v;
}

bool ParseIpv4(const std::string& text, std::array<uint8_t, 4>& out) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    out = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
    return true;
}

} // namespace

// Builds the modules from the device's own copy of the spec and fills the setup items and memory
// types that later requests read and change. Optional spec fields that are absent leave their
// setup item out, so a read of it answers DEV_STATUS_NOT_SET.
CZeiDevice::CZeiDevice(const SDeviceSpec& desc, uint64_t nowUs) : spec_(desc) {
    for (const SBaseSpec& b : spec_.bases) {
        SBase base{b.base, b.ioController, {}};
        for (const SModuleSpec& m : b.modules)
            base.modules.push_back(std::make_unique<CTalvoModule>(m, spec_.platform, b.ioController, nowUs));
        bases_.push_back(std::move(base));
    }
    std::array<uint8_t, 4> ip{};
    // An address that does not parse is not an error: the item stays unset until a setup write
    // supplies it.
    if (ParseIpv4(spec_.ip, ip)) setup_[SETUP_IP_ADDRESS] = {ip[0], ip[1], ip[2], ip[3]};
    setup_[SETUP_SUBNET_MASK] = {255, 0, 0, 0};
    if (spec_.nodeNumber) setup_[SETUP_NODE_NUMBER] = U32Item(*spec_.nodeNumber);
    if (spec_.nodeName) setup_[SETUP_NODE_NAME] = TextItem(*spec_.nodeName);
    if (spec_.description) setup_[SETUP_DESCRIPTION] = TextItem(*spec_.description);
    // Two zero-filled memory types exist from the start, type 1 with 4096 bytes and type 2 with
    // 1024. CCM types are added on first use.
    memory_[1] = std::vector<uint8_t>(MEMORY_TYPE_SIZE, 0);
    memory_[2] = std::vector<uint8_t>(MEMORY_TYPE_SIZE / 4, 0);
}

// Linear search over bases and slots. If an address occurs twice, the first module in spec order
// wins. The device keeps ownership of the result, and callers must handle nullptr for an empty
// slot.
CTalvoModule* CZeiDevice::Module(int base, int slot) {
    for (SBase& b : bases_)
        if (b.base == base)
            for (auto& m : b.modules)
                if (m->Slot() == slot) return m.get();
    return nullptr;
}

std::vector<std::pair<int, int>> CZeiDevice::ModuleAddresses() const {
    std::vector<std::pair<int, int>> out;
    for (const SBase& b : bases_)
        for (const auto& m : b.modules) out.emplace_back(b.base, m->Slot());
    return out;
}

void CZeiDevice::Tick(uint64_t nowUs) {
    for (SBase& b : bases_)
        for (auto& m : b.modules) m->Tick(nowUs);
}

// Fixed layout filled by offset: the build number takes bytes 7 and 8, the MAC starts at 9 and the
// variant flag sits at 15. Bytes not set here stay zero, for example d[1].
std::vector<uint8_t> CZeiDevice::DeviceDefinition() const {
    std::vector<uint8_t> d(DEVICE_DEF_SIZE, 0);
    d[0] = spec_.platform;
    d[2] = spec_.family;
    d[3] = static_cast<uint8_t>(bases_.size());
    d[4] = 2; // serial ports
    d[5] = spec_.version.major;
    d[6] = spec_.version.minor;
    ZeiPutU16(&d[7], spec_.version.build);
    std::copy(spec_.mac.begin(), spec_.mac.end(), d.begin() + 9);
    d[15] = spec_.fVariant ? 1 : 0;
    return d;
}

// Produces the compact or the extended form from the same module list. Modules whose entry data
// cannot be expressed in the chosen form are left out of the result without an error.
std::vector<uint8_t> CZeiDevice::BaseDefinition(bool extended) const {
    std::vector<uint8_t> v;
    if (!extended) {
        // A definition written by a client replaces the generated one in the compact form only;
        // the extended form is built from the modules each time. Empty means nothing was written.
        if (!writtenBaseDef_.empty()) return writtenBaseDef_;
        // Compact tags only: what fits in a nibble.
        for (const SBase& b : bases_) {
            // Skipping the base also skips its modules, since a slot tag is only meaningful after
            // the tag of its base.
            if (b.base > 15) continue;
            v.push_back(static_cast<uint8_t>((TAG_BASE << 4) | b.base));
            for (const auto& m : b.modules) {
                const auto& e = m->EntryData();
                // The low nibble holds the entry size minus 2, so sizes 2 to 17 map to 0 to 15. A
                // 17-byte entry gets the tag 0x1F, followed by all 17 bytes.
                if (m->Slot() > 15 || e.size() < 2 || e.size() > 17) continue;
                v.push_back(static_cast<uint8_t>((TAG_SLOT << 4) | m->Slot()));
                v.push_back(static_cast<uint8_t>((TAG_MODULE << 4) | (e.size() - 2)));
                v.insert(v.end(), e.begin(), e.end());
            }
        }
        return v;
    }
    // Extended: a compact type-11 item (format, number of bases) switches to
    // two-byte tags; the definition ends with a type-240 tag.
    v.push_back(static_cast<uint8_t>((TAG_LONG_FORM << 4) | 2));
    v.push_back(BASE_DEF_FORMAT);
    v.push_back(static_cast<uint8_t>(bases_.size()));
    for (const SBase& b : bases_) {
        v.push_back(TAG_BASE);
        v.push_back(static_cast<uint8_t>(b.base));
        v.push_back(TAG_SLOT_COUNT);
        // The slot count is this constant for each base, however many modules are fitted.
        v.push_back(SLOTS_PER_BASE);
        for (const auto& m : b.modules) {
            const auto& e = m->EntryData();
            // Same size rule as the compact form, but with a whole byte for the value: sizes 2 to
            // 257 map to 0 to 255.
            if (e.size() < 2 || e.size() > 257) continue;
            v.push_back(TAG_SLOT);
            v.push_back(static_cast<uint8_t>(m->Slot()));
            v.push_back(TAG_MODULE);
            v.push_back(static_cast<uint8_t>(e.size() - 2));
            v.insert(v.end(), e.begin(), e.end());
        }
    }
    v.push_back(TAG_END);
    v.push_back(0);
    return v;
}

// Copies the item as stored, including the closing zero of a text. If the item is not set, out is
// left untouched.
bool CZeiDevice::SetupItem(uint16_t type, std::vector<uint8_t>& out) const {
    auto it = setup_.find(type);
    if (it == setup_.end()) return false;
    out = it->second;
    return true;
}

// Puts the 16-bit status in front of the data and queues one reply. The data is copied, so callers
// may pass local buffers, and with n = 0 the pointer is not used and may be null.
void CZeiDevice::StatusReply(std::vector<SReply>& r, uint16_t status, const uint8_t* data, size_t n,
                             uint32_t delayMs) const {
    SReply rep;
    rep.delayMs = delayMs;
    PutU16(rep.payload, status);
    if (n > 0) rep.payload.insert(rep.payload.end(), data, data + n);
    r.push_back(std::move(rep));
}

// Requests that store something answer twice: an acknowledgement at once,
// the final status reply once the device has stored it.
void CZeiDevice::TwoPhase(std::vector<SReply>& r, uint8_t function, uint16_t status) const {
    // The acknowledgement must be queued before the final reply. It has no delay, while the final
    // one carries TWO_PHASE_FINAL_MS.
    r.push_back({{ZEI_FN_ACK, function}, 0});
    StatusReply(r, status, nullptr, 0, TWO_PHASE_FINAL_MS);
}

// Dispatches on the first byte and appends the replies to r, in the order they are to be sent.
// Each helper checks the request length before it reads past that byte.
void CZeiDevice::Handle(const uint8_t* p, size_t n, std::vector<SReply>& r, uint64_t nowUs) {
    if (n == 0) {
        // An empty request has no function code to answer, so it counts as ignored, not as a
        // request, and r stays as it was.
        ++stats_.ignored;
        return;
    }
    ++stats_.requests;
    ++stats_.byFunction[p[0]];
    switch (p[0]) {
    case ZEI_FN_VERSION_INFO: {
        SReply rep;
        // This reply has no status word in front: the version comes first, then the type name with
        // a closing zero.
        rep.payload = {spec_.version.major, spec_.version.minor};
        PutU16(rep.payload, spec_.version.build);
        const std::string name = TypeName();
        rep.payload.insert(rep.payload.end(), name.begin(), name.end());
        rep.payload.push_back(0);
        r.push_back(std::move(rep));
        return;
    }
    case ZEI_FN_SUPPORT_INFO: {
        static const uint8_t supported[] = {ZEI_FN_VERSION_INFO,
                                            ZEI_FN_SUPPORT_INFO,
                                            ZEI_FN_DEVICE_DEF,
                                            ZEI_FN_QUERY,
                                            ZEI_FN_WRITE_IO,
                                            ZEI_FN_READ_IO,
                                            ZEI_FN_BASE_DEF,
                                            ZEI_FN_QUERY_DATA,
                                            ZEI_FN_ENUM_SETUP,
                                            ZEI_FN_READ_SETUP,
                                            ZEI_FN_WRITE_SETUP,
                                            ZEI_FN_DELETE_SETUP,
                                            ZEI_FN_ETHERNET_STATS,
                                            ZEI_FN_WRITE_BASE_DEF,
                                            ZEI_FN_PET,
                                            ZEI_FN_MODULE_STATUS,
                                            ZEI_FN_INIT_BASE_DEF,
                                            ZEI_FN_CCM,
                                            ZEI_FN_KSEQ,
                                            ZEI_FN_COMM,
                                            ZEI_FN_WRITE_MEMORY,
                                            ZEI_FN_READ_MEMORY,
                                            ZEI_FN_ENUM_MEMORY,
                                            ZEI_FN_ACCESS_MEMORY,
                                            ZEI_FN_READ_SHARED_RAM,
                                            ZEI_FN_WRITE_SHARED_RAM,
                                            ZEI_FN_WRITE_IO_NO_READ};
        SReply rep;
        // The number of codes comes first, in one byte. The table is kept by hand, so a new case
        // in the switch does not show up here by itself.
        rep.payload.push_back(static_cast<uint8_t>(sizeof supported));
        rep.payload.insert(rep.payload.end(), std::begin(supported), std::end(supported));
        r.push_back(std::move(rep));
        return;
    }
    case ZEI_FN_DEVICE_DEF: r.push_back({DeviceDefinition(), 0}); return;
    case ZEI_FN_BASE_DEF: r.push_back({BaseDefinition(n >= 2 && p[1] == ZEI_BASE_DEF_EXTENDED), 0}); return;
    case ZEI_FN_INIT_BASE_DEF: r.push_back({BaseDefinition(true), 0}); return;
    case ZEI_FN_WRITE_BASE_DEF: {
        // The length field must match the rest of the request exactly: 10 bytes of definition need
        // n = 14. Testing n < 4 first keeps the field readable and n - 4 from wrapping.
        if (n < 4 || ZeiGetU16(p + 2) != n - 4) {
            TwoPhase(r, p[0], DEV_STATUS_MALFORMED);
            return;
        }
        // Later compact queries return these bytes unchanged. A write of length zero leaves the
        // vector empty, which brings the generated definition back.
        writtenBaseDef_.assign(p + 4, p + n);
        TwoPhase(r, p[0], DEV_STATUS_OK);
        return;
    }
    case ZEI_FN_READ_SETUP:
    case ZEI_FN_WRITE_SETUP:
    case ZEI_FN_DELETE_SETUP:
    case ZEI_FN_ENUM_SETUP: SetupRequest(p, n, r); return;
    case ZEI_FN_READ_SHARED_RAM: SharedRam(p, n, false, r, nowUs); return;
    case ZEI_FN_WRITE_SHARED_RAM: SharedRam(p, n, true, r, nowUs); return;
    case ZEI_FN_READ_MEMORY:
    case ZEI_FN_WRITE_MEMORY:
    case ZEI_FN_ACCESS_MEMORY:
    case ZEI_FN_ENUM_MEMORY: MemoryRequest(p, n, r); return;
    case ZEI_FN_READ_IO:
    case ZEI_FN_WRITE_IO: {
        // The + 1 accounts for the function byte, so at most 1024 output bytes are kept and longer
        // data is cut. A write then falls through to the same reply as a read: the image gathered
        // from the modules.
        if (p[0] == ZEI_FN_WRITE_IO) ioOutputs_.assign(p + 1, p + std::min(n, IO_OUTPUT_MAX + 1));
        std::vector<uint8_t> image;
        IoImage(image);
        StatusReply(r, DEV_STATUS_OK, image.data(), image.size());
        return;
    }
    case ZEI_FN_WRITE_IO_NO_READ:
        ioOutputs_.assign(p + 1, p + std::min(n, IO_OUTPUT_MAX + 1));
        StatusReply(r, DEV_STATUS_OK);
        return;
    case ZEI_FN_PET: StatusReply(r, DEV_STATUS_OK); return;
    case ZEI_FN_ETHERNET_STATS: {
        SReply rep;
        // The request counter was raised on entry to Handle, so the figure sent already includes
        // this request.
        PutU32(rep.payload, stats_.requests);
        PutU32(rep.payload, stats_.replies);
        PutU32(rep.payload, stats_.lost);
        PutU32(rep.payload, stats_.ignored);
        r.push_back(std::move(rep));
        // The reset comes after the counters are copied into the reply, so the client gets the
        // values from before the reset. The counts per function are not cleared.
        if (n >= 3 && p[2] != 0) {
            stats_.requests = stats_.replies = stats_.lost = stats_.ignored = 0;
        }
        return;
    }
    case ZEI_FN_MODULE_STATUS: {
        std::vector<uint8_t> d;
        for (const SBase& b : bases_)
            for (const auto& m : b.modules) {
                d.push_back(static_cast<uint8_t>(b.base));
                d.push_back(static_cast<uint8_t>(m->Slot()));
                // Three bytes per module: base, slot and mode. Modules that are not Talvo modules
                // have no mode to ask for here and report a fixed 1.
                d.push_back(m->IsTalvo() ? m->Mode() : 1);
            }
        StatusReply(r, DEV_STATUS_OK, d.data(), d.size());
        return;
    }
    case ZEI_FN_CCM: {
        // 0x19 0x00 0x01 op len8 addrLo addrHi type [data]
        if (n < 8 || (p[3] != 0x20 && p[3] != 0x1E)) {
            r.push_back({{ZEI_FN_ACK, 0x00, 0x04, 0x00}, 0}); // not acknowledged: status 4
            return;
        }
        // Only 0x20 and 0x1E get past the check above, so anything that is not a write is a read.
        const bool write = p[3] == 0x20;
        // The length has one byte, so 0 stands for 256.
        const size_t len = p[4] == 0 ? 256 : p[4];
        const size_t addr = ZeiGetU16(p + 5);
        // Indexing creates the memory type on first access, even for a read, and the next line
        // gives it its full zeroed size. From then on it is also listed and reachable through the
        // memory requests.
        auto& mem = memory_[static_cast<uint16_t>(CCM_MEMORY_BASE + p[7])];
        if (mem.empty()) mem.assign(CCM_MEMORY_SIZE, 0);
        r.push_back({{ZEI_FN_ACK, ZEI_FN_CCM}, 0});
        // Built by hand because two bytes, ZEI_FN_FINAL and the function code, precede the status
        // here, which StatusReply does not add.
        SReply fin;
        fin.payload = {ZEI_FN_FINAL, ZEI_FN_CCM};
        if (write && n < 8 + len) {
            PutU16(fin.payload, DEV_STATUS_MALFORMED);
        } else {
            // The copy must precede the reply data, because a write also answers with the bytes
            // now in memory.
            if (write) std::memcpy(mem.data() + addr, p + 8, len);
            PutU16(fin.payload, DEV_STATUS_OK);
            fin.payload.insert(fin.payload.end(), mem.begin() + static_cast<long>(addr),
                               mem.begin() + static_cast<long>(addr + len));
        }
        fin.delayMs = 2;
        r.push_back(std::move(fin));
        return;
    }
    case ZEI_FN_KSEQ: {
        // 0x1A 0x00 len8 0x00 request: the simulated PLC echoes the request.
        const size_t len = n >= 3 ? (p[2] == 0 ? 256 : p[2]) : 0;
        r.push_back({{ZEI_FN_ACK, ZEI_FN_KSEQ}, 0});
        SReply fin;
        fin.payload = {ZEI_FN_FINAL, ZEI_FN_KSEQ};
        // A request too short to hold the length byte has len = 0 and still fails here, since n is
        // below 4. A length byte of 0 means 256, so that request needs 260 bytes.
        if (n < 4 + len) {
            PutU16(fin.payload, DEV_STATUS_MALFORMED);
        } else {
            PutU16(fin.payload, DEV_STATUS_OK);
            fin.payload.insert(fin.payload.end(), p + 4, p + 4 + len);
        }
        fin.delayMs = 2;
        r.push_back(std::move(fin));
        return;
    }
    case ZEI_FN_COMM: CommRequest(p, n, r); return;
    case ZEI_FN_XCPU_OS_LOAD:
    case ZEI_FN_XCPU_REBOOT:
    case ZEI_FN_XCPU_RUN: StatusReply(r, spec_.family == 2 ? DEV_STATUS_OK : DEV_STATUS_UNSUPPORTED); return;
    case ZEI_FN_SNAPNET: TwoPhase(r, p[0], spec_.family == 6 ? DEV_STATUS_OK : DEV_STATUS_UNSUPPORTED); return;
    // Unknown functions are answered with a status rather than dropped, so the client need not
    // wait for a timeout.
    default: StatusReply(r, DEV_STATUS_UNSUPPORTED); return;
    }
}

// Reads or writes the shared RAM of one module. The checks run in a fixed order, header, module,
// address space, then length, so a write to an empty slot reports the missing module even if its
// length is wrong too.
void CZeiDevice::SharedRam(const uint8_t* p, size_t n, bool write, std::vector<SReply>& r, uint64_t nowUs) {
    // fn, flag, u16 base, u16 slot, u16 address, u16 length [, data]
    constexpr size_t HEAD = 10;
    if (n < HEAD) {
        StatusReply(r, DEV_STATUS_MALFORMED);
        return;
    }
    const uint8_t second = p[1];
    const uint16_t base = ZeiGetU16(p + 2);
    const uint16_t slot = ZeiGetU16(p + 4);
    const uint16_t address = ZeiGetU16(p + 6);
    const uint16_t length = ZeiGetU16(p + 8);
    CTalvoModule* m = Module(base, slot);
    if (m == nullptr) {
        StatusReply(r, SR_STATUS_NO_MODULE);
        return;
    }
    if (second != 0) { // no second address space on these modules
        StatusReply(r, SR_STATUS_RANGE);
        return;
    }
    if (write) {
        // The data must fill the request exactly; both missing and surplus bytes are refused
        // before the module is touched.
        if (n != HEAD + length) {
            StatusReply(r, DEV_STATUS_MALFORMED);
            return;
        }
        StatusReply(r, m->Write(address, p + HEAD, length, nowUs));
        return;
    }
    uint8_t data[SR_SIZE];
    // The length is compared with SR_SIZE before Read is called, because Read fills the local
    // buffer of that size.
    const uint16_t st = length <= SR_SIZE ? m->Read(address, length, data) : SR_STATUS_RANGE;
    if (st != SR_STATUS_OK)
        StatusReply(r, st);
    else
        StatusReply(r, st, data, length);
}

// Lists, reads, deletes or writes setup items. List and read answer once; delete and write go
// through TwoPhase, for errors as well as for success.
void CZeiDevice::SetupRequest(const uint8_t* p, size_t n, std::vector<SReply>& r) {
    // Handled before the length check because listing needs nothing beyond the function code. The
    // reply is status, count, then the types: three items give 10 bytes.
    if (p[0] == ZEI_FN_ENUM_SETUP) {
        std::vector<uint8_t> d;
        PutU16(d, static_cast<uint16_t>(setup_.size()));
        for (const auto& [type, value] : setup_) PutU16(d, type);
        StatusReply(r, DEV_STATUS_OK, d.data(), d.size());
        return;
    }
    if (n < 4) {
        if (p[0] == ZEI_FN_READ_SETUP)
            StatusReply(r, DEV_STATUS_MALFORMED);
        else
            TwoPhase(r, p[0], DEV_STATUS_MALFORMED);
        return;
    }
    const uint16_t type = ZeiGetU16(p + 2);
    auto it = setup_.find(type);
    if (p[0] == ZEI_FN_READ_SETUP) {
        if (it == setup_.end())
            StatusReply(r, DEV_STATUS_NOT_SET);
        else
            StatusReply(r, DEV_STATUS_OK, it->second.data(), it->second.size());
        return;
    }
    if (p[0] == ZEI_FN_DELETE_SETUP) {
        // Deleting an item that is not set is reported as such and changes nothing.
        if (it == setup_.end()) {
            TwoPhase(r, p[0], DEV_STATUS_NOT_SET);
            return;
        }
        setup_.erase(it);
        TwoPhase(r, p[0], DEV_STATUS_OK);
        return;
    }
    // Write: known items only, with their sizes; texts are kept with a terminating zero.
    const uint8_t* data = p + 4;
    const size_t len = n - 4;
    switch (type) {
    case SETUP_IP_ADDRESS:
    case SETUP_SUBNET_MASK:
    case SETUP_GATEWAY:
    case SETUP_NODE_NUMBER:
        if (len != 4) {
            TwoPhase(r, p[0], DEV_STATUS_BAD_LENGTH);
            return;
        }
        setup_[type].assign(data, data + 4);
        break;
    case SETUP_NODE_NAME:
    case SETUP_DESCRIPTION: {
        // The text ends at the first zero or at the end of the request, so a client may leave the
        // terminator out. Bytes after the first zero are ignored, and only the text before it
        // counts towards the limit of 255.
        const size_t textLen = std::find(data, data + len, 0) - data;
        if (textLen > SETUP_TEXT_MAX) {
            TwoPhase(r, p[0], DEV_STATUS_BAD_LENGTH);
            return;
        }
        std::vector<uint8_t> v(data, data + textLen);
        v.push_back(0);
        setup_[type] = std::move(v);
        break;
    }
    // A write cannot create new item types; an unknown type gets the same status as an item that
    // is not set.
    default: TwoPhase(r, p[0], DEV_STATUS_NOT_SET); return;
    }
    TwoPhase(r, p[0], DEV_STATUS_OK);
}

void CZeiDevice::MemoryRequest(const uint8_t* p, size_t n, std::vector<SReply>& r) {
    // Returns a pointer to the range, or nullptr if the type is unknown or the range does not fit.
    // Comparing len with size - addr avoids an overflow in addr + len: with 4096 bytes, addr 4090
    // and len 10, 10 > 6 fails. The test of addr must come first, or the subtraction could wrap.
    auto region = [&](uint16_t type, uint32_t addr, uint32_t len) -> uint8_t* {
        auto it = memory_.find(type);
        if (it == memory_.end() || addr > it->second.size() || len > it->second.size() - addr) return nullptr;
        return it->second.data() + addr;
    };
    switch (p[0]) {
    case ZEI_FN_ENUM_MEMORY: {
        // As many entries as one reply of the library can hold (600 bytes).
        constexpr size_t ENUM_ENTRIES_MAX = (600 - ZEI_HEADER_SIZE - 4) / 22;
        // One entry takes 22 bytes: type (2), size (4) and name (16). Types beyond the limit are
        // left out, and the count sent is the number actually listed.
        const size_t entries = std::min(memory_.size(), ENUM_ENTRIES_MAX);
        std::vector<uint8_t> d;
        PutU16(d, static_cast<uint16_t>(entries));
        size_t listed = 0;
        for (const auto& [type, mem] : memory_) {
            if (listed++ == entries) break;
            PutU16(d, type);
            PutU32(d, static_cast<uint32_t>(mem.size()));
            // All 16 bytes are sent, so the buffer is zeroed to pad the name. Type 0x101 is listed
            // as "CCM 1", type 2 as "MEM 2".
            char name[16] = {};
            std::snprintf(name, sizeof name, type >= CCM_MEMORY_BASE ? "CCM %u" : "MEM %u",
                          static_cast<unsigned>(type >= CCM_MEMORY_BASE ? type - CCM_MEMORY_BASE : type));
            d.insert(d.end(), name, name + 16);
        }
        StatusReply(r, DEV_STATUS_OK, d.data(), d.size());
        return;
    }
    case ZEI_FN_READ_MEMORY:
    case ZEI_FN_WRITE_MEMORY: {
        // fn 0x00 u16 type u16 len u32 addr [data]
        if (n < 10) {
            StatusReply(r, DEV_STATUS_MALFORMED);
            return;
        }
        const uint16_t type = ZeiGetU16(p + 2);
        const uint16_t len = ZeiGetU16(p + 4);
        const uint32_t addr = ZeiGetU32(p + 6);
        uint8_t* mem = region(type, addr, len);
        if (mem == nullptr) {
            StatusReply(r, SR_STATUS_RANGE);
            return;
        }
        if (p[0] == ZEI_FN_READ_MEMORY) {
            // A read that is too long for one reply is refused as a whole, not shortened.
            if (len > 589)
                StatusReply(r, SR_STATUS_RANGE);
            else
                StatusReply(r, DEV_STATUS_OK, mem, len);
            return;
        }
        // Checked after the range, so a write that is wrong in both ways reports SR_STATUS_RANGE.
        // Nothing is stored unless the data length matches exactly.
        if (n != 10u + len) {
            StatusReply(r, DEV_STATUS_MALFORMED);
            return;
        }
        std::memcpy(mem, p + 10, len);
        StatusReply(r, DEV_STATUS_OK);
        return;
    }
    case ZEI_FN_ACCESS_MEMORY: {
        // fn 0x00 u16 count, items (op u16 type u32 addr u16 len [data]);
        // reply: u16 status, u16 n, per read item its 9-byte head and data.
        if (n < 4) {
            StatusReply(r, DEV_STATUS_MALFORMED);
            return;
        }
        const uint16_t count = ZeiGetU16(p + 2);
        size_t at = 4;
        // Results are collected apart because the number of reads goes in front of them and is
        // known only after the last item.
        std::vector<uint8_t> out;
        uint16_t reads = 0;
        for (uint16_t i = 0; i < count; ++i) {
            // at never passes n: it starts at 4 with n at least 4 and moves on only after a check,
            // so n - at cannot wrap.
            if (n - at < 9) {
                StatusReply(r, DEV_STATUS_MALFORMED);
                return;
            }
            const uint8_t op = p[at];
            const uint16_t type = ZeiGetU16(p + at + 1);
            const uint32_t addr = ZeiGetU32(p + at + 3);
            const uint16_t len = ZeiGetU16(p + at + 7);
            const uint8_t* head = p + at;
            at += 9;
            uint8_t* mem = region(type, addr, len);
            // op 0 reads and op 1 writes. A read adds its 9-byte head to the result, so a single
            // read of 587 bytes just fits the 596 available, while two reads of 290 need 598 and
            // are refused.
            if (op > 1 || mem == nullptr || (op == 1 && n - at < len) ||
                (op == 0 && out.size() + 9 + len > ACCESS_RESULT_MAX)) {
                StatusReply(r, SR_STATUS_RANGE);
                return;
            }
            if (op == 1) {
                // Items take effect in order: a read sees what an earlier item of the same request
                // wrote. If a later item fails, the reply is only a status, but the writes before
                // it remain.
                std::memcpy(mem, p + at, len);
                at += len;
            } else {
                out.insert(out.end(), head, head + 9);
                out.insert(out.end(), mem, mem + len);
                ++reads;
            }
        }
        std::vector<uint8_t> d;
        // Counts the read items only; a request made of writes alone answers with 0 and no data.
        PutU16(d, reads);
        d.insert(d.end(), out.begin(), out.end());
        StatusReply(r, DEV_STATUS_OK, d.data(), d.size());
        return;
    }
    default: StatusReply(r, DEV_STATUS_UNSUPPORTED); return;
    }
}

void CZeiDevice::CommRequest(const uint8_t* p, size_t n, std::vector<SReply>& r) {
    // 0x23 sub [port-1 for the Ex forms] ...; each port loops its output back to its input.
    if (n < 2) {
        StatusReply(r, DEV_STATUS_MALFORMED);
        return;
    }
    const uint8_t sub = p[1];
    // The top bit selects the form with a port byte, and the low seven bits are the command. 0x02
    // reads from port index 0 with its data at offset 2; 0x82 takes the index from p[2] and its
    // data from offset 3.
    const bool ex = (sub & 0x80) != 0;
    size_t at = 2;
    size_t port = 0;
    if (ex) {
        if (n < 3) {
            StatusReply(r, DEV_STATUS_MALFORMED);
            return;
        }
        port = p[2];
        at = 3;
    }
    if (port >= serialQueues_.size()) {
        StatusReply(r, DEV_STATUS_UNSUPPORTED);
        return;
    }
    auto& q = serialQueues_[port];
    // Reply of status, count and bytes. The count is passed separately because the commands that
    // report a fill level send a number without any bytes.
    auto counted = [&](const std::vector<uint8_t>& bytes, uint16_t count) {
        std::vector<uint8_t> d;
        PutU16(d, count);
        d.insert(d.end(), bytes.begin(), bytes.end());
        StatusReply(r, DEV_STATUS_OK, d.data(), d.size());
    };
    // Removes up to want bytes from the front of the queue, oldest first, and returns fewer if the
    // queue runs empty.
    auto take = [&](size_t want) {
        std::vector<uint8_t> out;
        while (!q.empty() && out.size() < want) {
            out.push_back(q.front());
            q.pop_front();
        }
        return out;
    };
    const uint8_t* d = p + at;
    const size_t len = n - at;
    switch (sub & 0x7F) {
    case 0x01:
    case 0x08: {
        // len < 2 is tested first so that the count can be read and len - 2 does not wrap. Bytes
        // beyond the announced count are ignored.
        if (len < 2 || len - 2 < ZeiGetU16(d)) {
            StatusReply(r, DEV_STATUS_MALFORMED);
            return;
        }
        const uint16_t count = ZeiGetU16(d);
        // Once the queue holds 1024 bytes the rest of the data is dropped, and the reply does not
        // tell the client so.
        for (uint16_t i = 0; i < count && q.size() < SERIAL_QUEUE_MAX; ++i) q.push_back(d[2 + i]);
        if ((sub & 0x7F) == 0x01) {
            StatusReply(r, DEV_STATUS_OK);
            return;
        }
        // Command 0x08 writes and then reads as many bytes, taken from the front. If two bytes
        // were already waiting, writing two more returns the older two and leaves the new ones
        // queued.
        const auto bytes = take(count);
        counted(bytes, static_cast<uint16_t>(bytes.size()));
        return;
    }
    case 0x02: {
        if (len < 2) {
            StatusReply(r, DEV_STATUS_MALFORMED);
            return;
        }
        // At most 180 bytes leave the queue per request. A client asking for 500 gets up to 180
        // and finds the rest with its next read.
        const auto bytes = take(std::min<size_t>(ZeiGetU16(d), 180));
        counted(bytes, static_cast<uint16_t>(bytes.size()));
        return;
    }
    case 0x03: counted({}, static_cast<uint16_t>(q.size())); return;
    case 0x04:
    case 0x09:
        q.clear();
        StatusReply(r, DEV_STATUS_OK);
        return;
    case 0x05: {
        if (len < 10) {
            StatusReply(r, DEV_STATUS_MALFORMED);
            return;
        }
        // The eight setup bytes start after the first two bytes of the data, hence the minimum of
        // 10. They are kept per port and returned unchanged by command 0x07.
        std::copy(d + 2, d + 10, serialSetup_[port].begin());
        // A nonzero first byte selects the two-phase answer used for requests that store
        // something; otherwise a single status reply is enough.
        if (d[0] != 0)
            TwoPhase(r, ZEI_FN_COMM, DEV_STATUS_OK);
        else
            StatusReply(r, DEV_STATUS_OK);
        return;
    }
    // Free space in the queue. The subtraction cannot go below zero because the write loop stops
    // at SERIAL_QUEUE_MAX.
    case 0x06: counted({}, static_cast<uint16_t>(SERIAL_QUEUE_MAX - q.size())); return;
    // Sent without a status word, so the reply is the stored setup alone.
    case 0x07: r.push_back({std::vector<uint8_t>(serialSetup_[port].begin(), serialSetup_[port].end()), 0}); return;
    default: StatusReply(r, DEV_STATUS_UNSUPPORTED); return;
    }
}

// Appends the modules' images in the order of bases and modules, with no separator or address
// between them. Modules that are not Talvo modules add nothing, so positions in the image depend
// on which modules are fitted.
void CZeiDevice::IoImage(std::vector<uint8_t>& out) const {
    for (const SBase& b : bases_)
        for (const auto& m : b.modules)
            if (m->IsTalvo()) m->AppendIoImage(out);
}

} // namespace talvo::sim
