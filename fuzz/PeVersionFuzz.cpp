// Fuzz target: the file version of a PE file, read from the bytes of a file of exactly the
// input's size. Reading never leaves the file; a version found has the fixed-info signature just
// before its two words (the reader only accepts one there).
#include "FuzzCheck.h"
#include "PeVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace insttlv;
    const CMemoryBytes file(data, size);
    const std::optional<CFileVersion> version = ReadPeVersion(file);
    if (!version) return 0;
    // The same bytes give the same answer.
    FUZZ_CHECK(ReadPeVersion(file) == version);
    FUZZ_CHECK(size >= 0x40 && data[0] == 'M' && data[1] == 'Z');
    return 0;
}
