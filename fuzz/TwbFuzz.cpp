// Fuzz target: configuration files (.twb) as colleagues' machines wrote them, read through
// ReadTwbFile from a file in memory. Header failures leave the configuration in memory untouched,
// image failures leave a fresh configuration, and nothing is read outside the file's bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "FuzzCheck.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "core/ConfigFile.h"

static int MemoryFile() {
    static int fd = -1;
    if (fd < 0) {
        fd = memfd_create("twb-fuzz", 0);
        FUZZ_CHECK(fd >= 0);
    }
    return fd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = MemoryFile();
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        FUZZ_CHECK(n > 0);
        done += size_t(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    static const uint16_t fresh = [] {
        CConfigStore s;
        return s.EncodeAndFingerprint();
    }();
    CConfigStore store;
    store.IOConfig()->name = "Before";
    const uint16_t before = store.EncodeAndFingerprint();

    const TwbReadResult r = ReadTwbFile(path, store);
    const std::string message = TwbReadMessage(r);
    FUZZ_CHECK(message.empty() == (r == TWB_OK));
    switch (r) {
    case TWB_OK:
        FUZZ_CHECK(size >= TWB_HEADER_SIZE + CFG_IMAGE_SIZE);
        FUZZ_CHECK(store.IOConfig() != nullptr || store.Count() == 0);
        break;
    case TWB_SHORT_HEADER:
    case TWB_BAD_VERSION:
    case TWB_OPEN_FAILED:
        FUZZ_CHECK(r != TWB_OPEN_FAILED); // the file is always there and readable
        FUZZ_CHECK(store.EncodeAndFingerprint() == before);
        break;
    case TWB_SHORT_IMAGE:
    case TWB_UNSUPPORTED:
    case TWB_CORRUPTED: FUZZ_CHECK(store.EncodeAndFingerprint() == fresh); break;
    default: FUZZ_CHECK(!"unknown result");
    }
    return 0;
}
