/*
 * Finds the file version in a PE image by following its headers down to the version resource.
 * CPeReader reads through IByteSource, so the same walk serves a buffer in memory and an open
 * file, and a read outside the data ends it with no version. The walk checks the signatures, finds
 * the resource directory, loads the section table, and then descends through type, name and
 * language to the data. Section table and resource base must be set before the descent, because
 * each address inside the resources is translated through them.
 */
#include "PeVersion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "WinePrefix.h"

namespace insttlv {

namespace {

// Offsets and sizes of the PE format.
constexpr uint64_t DOS_LFANEW_OFFSET = 0x3C;
constexpr uint64_t COFF_HEADER_SIZE = 20;
constexpr uint16_t OPT_MAGIC_PE32 = 0x10B;
constexpr uint16_t OPT_MAGIC_PE32_PLUS = 0x20B;
constexpr uint32_t DATA_DIR_RESOURCE = 2;
constexpr uint64_t SECTION_HEADER_SIZE = 40;
constexpr uint16_t MAX_SECTIONS = 96; // the Windows loader's own limit
constexpr uint64_t RES_DIR_HEADER_SIZE = 16;
constexpr uint64_t RES_DIR_ENTRY_SIZE = 8;
// In the first word of a directory entry this bit marks a text name instead of a number; in the
// second it marks a subdirectory instead of a data entry.
constexpr uint32_t RES_SUBDIR_FLAG = 0x80000000u;
constexpr uint32_t RES_VERSION_ID = 1; // VS_VERSION_INFO
// VS_VERSIONINFO: three u16 (length, value length, type), the UTF-16 key "VS_VERSION_INFO" with
// its NUL, padding to a 4-byte boundary, then the 52-byte fixed file info.
constexpr char16_t VERSION_KEY[] = u"VS_VERSION_INFO";
constexpr uint64_t VERSION_KEY_OFFSET = 6;
// The key starts at 6 and takes 16 UTF-16 units with its NUL, 32 bytes, so it ends at 38; padding
// to a multiple of 4 gives 40.
constexpr uint64_t VERSION_VALUE_OFFSET = 40;
constexpr uint64_t FIXED_INFO_SIZE = 52;

struct CSection {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

// Made for one call of Version, which fills sections_ and resRva_ before Map and FindEntry depend
// on them.
class CPeReader {
public:
    explicit CPeReader(const IByteSource& file) : file_(file) {}

    // Assembles the little-endian value byte by byte, so neither the host's byte order nor
    // alignment matters. On failure v is left as it was.
    bool U16(uint64_t at, uint16_t& v) const {
        uint8_t b[2];
        if (!file_.Read(at, b, 2)) return false;
        v = uint16_t(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint64_t at, uint32_t& v) const {
        uint8_t b[4];
        if (!file_.Read(at, b, 4)) return false;
        v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        return true;
    }

    // The file offset of `length` bytes at the virtual address `rva`, when they lie in the raw
    // data of one section.
    std::optional<uint64_t> Map(uint64_t rva, uint64_t length) const {
        for (const CSection& s : sections_) {
            const uint64_t start = s.virtualAddress;
            const uint64_t end = start + s.rawSize;
            // The last test catches a sum that wraps around. With a section at 0x2000, raw size
            // 0x400 and raw offset 0x600, the address 0x2010 maps to 0x610.
            if (rva >= start && rva + length <= end && rva + length >= rva)
                return uint64_t(s.rawOffset) + (rva - start);
        }
        return std::nullopt;
    }

    // Returns nothing at the first header that does not fit. The order matters, as each offset is
    // computed from fields checked just before.
    std::optional<CFileVersion> Version() {
        uint16_t mz = 0;
        uint32_t peOffset = 0, signature = 0;
        // 0x5A4D is "MZ" read as little-endian; the signature tested next is "PE" followed by two
        // zero bytes.
        if (!U16(0, mz) || mz != 0x5A4D || !U32(DOS_LFANEW_OFFSET, peOffset)) return std::nullopt;
        if (!U32(peOffset, signature) || signature != 0x00004550) return std::nullopt;
        const uint64_t coff = uint64_t(peOffset) + 4;
        uint16_t sectionCount = 0, optSize = 0, magic = 0;
        if (!U16(coff + 2, sectionCount) || !U16(coff + 16, optSize)) return std::nullopt;
        const uint64_t opt = coff + COFF_HEADER_SIZE;
        if (!U16(opt, magic)) return std::nullopt;
        uint64_t countAt = 0;
        if (magic == OPT_MAGIC_PE32)
            countAt = 92;
        else if (magic == OPT_MAGIC_PE32_PLUS)
            countAt = 108;
        else
            return std::nullopt;
        uint32_t dirCount = 0, resRva = 0, resSize = 0;
        // The directory count is followed by 8-byte entries, so the resource entry is at 92 + 4 +
        // 16 = 112 in a 32-bit file and at 108 + 4 + 16 = 128 in a 64-bit one.
        const uint64_t resEntry = countAt + 4 + DATA_DIR_RESOURCE * 8;
        // The entry must be covered by the directory count and also lie inside the optional
        // header; otherwise bytes of the section table would be taken for it.
        if (!U32(opt + countAt, dirCount) || dirCount <= DATA_DIR_RESOURCE || resEntry + 8 > optSize)
            return std::nullopt;
        if (!U32(opt + resEntry, resRva) || !U32(opt + resEntry + 4, resSize) || resRva == 0) return std::nullopt;
        if (sectionCount > MAX_SECTIONS) return std::nullopt;
        // The section table starts where the optional header ends by its stated size, which may
        // differ from the usual size for the format.
        const uint64_t table = opt + optSize;
        for (uint16_t i = 0; i < sectionCount; ++i) {
            const uint64_t at = table + i * SECTION_HEADER_SIZE;
            CSection s{};
            if (!U32(at + 8, s.virtualSize) || !U32(at + 12, s.virtualAddress) || !U32(at + 16, s.rawSize) ||
                !U32(at + 20, s.rawOffset))
                return std::nullopt;
            sections_.push_back(s);
        }
        resRva_ = resRva;

        // Type RT_VERSION, then the name VS_VERSION_INFO (else the first), then the first language.
        std::optional<uint32_t> typeDir = FindEntry(0, PE_RT_VERSION, false, true);
        if (!typeDir) return std::nullopt;
        std::optional<uint32_t> nameDir = FindEntry(*typeDir, RES_VERSION_ID, true, true);
        if (!nameDir) return std::nullopt;
        std::optional<uint32_t> dataEntry = FindEntry(*nameDir, 0, true, false);
        if (!dataEntry) return std::nullopt;
        // The offset of the data entry is relative to the resource base, but the address stored
        // inside the entry is relative to the image. That is why dataRva is mapped below without
        // adding resRva_.
        std::optional<uint64_t> entryAt = Map(uint64_t(resRva_) + *dataEntry, 16);
        uint32_t dataRva = 0, dataSize = 0;
        if (!entryAt || !U32(*entryAt, dataRva) || !U32(*entryAt + 4, dataSize)) return std::nullopt;
        // The data needs at least 40 + 52 = 92 bytes, enough for the header, the key and the whole
        // fixed info.
        if (dataSize < VERSION_VALUE_OFFSET + FIXED_INFO_SIZE) return std::nullopt;
        std::optional<uint64_t> dataAt = Map(dataRva, VERSION_VALUE_OFFSET + FIXED_INFO_SIZE);
        if (!dataAt) return std::nullopt;
        return FixedInfo(*dataAt, dataSize);
    }

private:
    // In the resource directory at `dirOffset` (relative to the resource base): the entry with the
    // numeric `id` (or, when `orFirst`, the first entry); its target offset when it is a
    // subdirectory (`wantDir`) or a data entry (not `wantDir`).
    std::optional<uint32_t> FindEntry(uint32_t dirOffset, uint32_t id, bool orFirst, bool wantDir) const {
        std::optional<uint64_t> dirAt = Map(uint64_t(resRva_) + dirOffset, RES_DIR_HEADER_SIZE);
        uint16_t named = 0, ids = 0;
        if (!dirAt || !U16(*dirAt + 12, named) || !U16(*dirAt + 14, ids)) return std::nullopt;
        // Two 16-bit counts give at most 131070 entries, or 1048560 bytes of table, which bounds
        // the buffer below whatever the file claims.
        const uint64_t count = uint64_t(named) + ids;
        if (count == 0) return std::nullopt;
        std::optional<uint64_t> entriesAt =
            Map(uint64_t(resRva_) + dirOffset + RES_DIR_HEADER_SIZE, count * RES_DIR_ENTRY_SIZE);
        if (!entriesAt) return std::nullopt;
        std::vector<uint8_t> entries(count * RES_DIR_ENTRY_SIZE);
        if (!file_.Read(*entriesAt, entries.data(), entries.size())) return std::nullopt;
        auto u32 = [&](size_t at) {
            return uint32_t(entries[at]) | (uint32_t(entries[at + 1]) << 8) | (uint32_t(entries[at + 2]) << 16) |
                (uint32_t(entries[at + 3]) << 24);
        };
        std::optional<uint64_t> chosen;
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t name = u32(size_t(i * RES_DIR_ENTRY_SIZE));
            // An entry with a text name has the top bit set and is passed over, so its string
            // offset cannot be mistaken for the number.
            if ((name & RES_SUBDIR_FLAG) == 0 && name == id) {
                chosen = i;
                break;
            }
        }
        // The fallback is the entry at index 0, whether it has a text name or a number.
        if (!chosen && orFirst) chosen = 0;
        if (!chosen) return std::nullopt;
        const uint32_t target = u32(size_t(*chosen * RES_DIR_ENTRY_SIZE + 4));
        const bool isDir = (target & RES_SUBDIR_FLAG) != 0;
        // A data entry where a directory is expected, or the reverse, ends the search, so the
        // caller never reads one structure as the other.
        if (isDir != wantDir) return std::nullopt;
        // Only three levels are ever read, so an entry pointing back cannot loop.
        return target & ~RES_SUBDIR_FLAG;
    }

    // Checks the block's own lengths, its key and its signature before taking the version. The
    // stated length may not exceed the size from the data entry.
    std::optional<CFileVersion> FixedInfo(uint64_t at, uint32_t dataSize) const {
        uint16_t length = 0, valueLength = 0;
        if (!U16(at, length) || !U16(at + 2, valueLength)) return std::nullopt;
        if (length < VERSION_VALUE_OFFSET + FIXED_INFO_SIZE || length > dataSize || valueLength < FIXED_INFO_SIZE)
            return std::nullopt;
        // std::size counts the closing NUL, so a longer key that merely starts with the same text
        // does not match.
        for (size_t i = 0; i < std::size(VERSION_KEY); ++i) {
            uint16_t c = 0;
            if (!U16(at + VERSION_KEY_OFFSET + 2 * i, c) || c != uint16_t(VERSION_KEY[i])) return std::nullopt;
        }
        uint32_t signature = 0;
        CFileVersion v;
        const uint64_t info = at + VERSION_VALUE_OFFSET;
        if (!U32(info, signature) || signature != PE_FIXED_INFO_SIGNATURE || !U32(info + 8, v.ms) ||
            !U32(info + 12, v.ls))
            return std::nullopt;
        return v;
    }

    // Held by reference, so the byte source must outlive the reader.
    const IByteSource& file_;
    std::vector<CSection> sections_;
    uint32_t resRva_ = 0;
};

// Reads from a descriptor it does not own: the caller keeps it open during use and closes it
// afterwards. The size is the one measured when the object was made.
class CFileBytes final : public IByteSource {
public:
    CFileBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const override { return size_; }
    bool Read(uint64_t offset, void* out, size_t length) const override {
        // Comparing with the remaining size avoids adding offset and length, a sum that could wrap
        // around and pass.
        if (offset > size_ || length > size_ - offset) return false;
        auto* p = static_cast<uint8_t*>(out);
        while (length > 0) {
            const ssize_t n = ::pread(fd_, p, length, off_t(offset));
            // A result of 0 means the file became shorter than size_ after it was measured; the
            // read then fails instead of looping.
            if (n <= 0) return false;
            p += n;
            offset += uint64_t(n);
            length -= size_t(n);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

} // namespace

bool CMemoryBytes::Read(uint64_t offset, void* out, size_t length) const {
    if (offset > size_ || length > size_ - offset) return false;
    // The copy is skipped for length 0 because memcpy requires valid pointers even then.
    if (length > 0) std::memcpy(out, data_ + offset, length);
    return true;
}

std::optional<CFileVersion> ReadPeVersion(const IByteSource& file) { return CPeReader(file).Version(); }

std::optional<CFileVersion> ReadFileVersion(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<CFileVersion> version;
    // The temporary byte source lives until the end of this statement, so it is gone before the
    // descriptor is closed.
    if (::fstat(fd, &st) == 0) version = ReadPeVersion(CFileBytes(fd, uint64_t(st.st_size)));
    ::close(fd);
    return version;
}

} // namespace insttlv
