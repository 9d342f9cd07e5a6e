// Fuzz target: the header of a firmware file (.ceb), read by OpenFirmwareFile from a file in
// memory for each platform. Input byte 0 picks the platform; the rest is the file. A file is
// accepted only with a whole header, the platform's code, kind 5 and an image start inside the
// file; then the image length is the rest of the file and the stream stands at its first byte.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "FuzzCheck.h"
#include "core/FirmwareUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = -1;
    if (fd < 0) fd = memfd_create("ceb-fuzz", 0);
    FUZZ_CHECK(fd >= 0);
    if (size == 0) return 0;
    static const int32_t platforms[] = {2, 4, 10, 0, 3};
    const int32_t platform = platforms[data[0] % 5];
    const uint8_t* file = data + 1;
    const size_t length = size - 1;
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    for (size_t done = 0; done < length;) {
        const ssize_t n = pwrite(fd, file + done, length - done, off_t(done));
        FUZZ_CHECK(n > 0);
        done += size_t(n);
    }
    CFirmwareFile fw;
    const FirmwareFileResult r = OpenFirmwareFile("/proc/self/fd/" + std::to_string(fd), platform, fw);
    FUZZ_CHECK(r == FW_OK || r == FW_INVALID);
    if (r != FW_OK) return 0;
    auto u16 = [&](size_t at) { return uint32_t(file[at] | (file[at + 1] << 8)); };
    const uint64_t extra = uint64_t(u16(FW_OFF_EXTRA_LENGTH)) | (uint64_t(u16(FW_OFF_EXTRA_LENGTH + 2)) << 16);
    FUZZ_CHECK(length >= FW_HEADER_SIZE);
    FUZZ_CHECK(u16(FW_OFF_PLATFORM) == uint32_t(platform));
    FUZZ_CHECK(u16(FW_OFF_KIND) == FW_FILE_KIND);
    FUZZ_CHECK(FW_IMAGE_BASE + extra <= length);
    FUZZ_CHECK(fw.imageLength == length - FW_IMAGE_BASE - extra);
    FUZZ_CHECK(uint64_t(fw.stream.tellg()) == FW_IMAGE_BASE + extra);
    FUZZ_CHECK(std::memcmp(fw.newVersion, file + FW_OFF_VERSION, 4) == 0);
    // The whole image can be read from there.
    std::string image(fw.imageLength, '\0');
    FUZZ_CHECK(fw.stream.read(image.data(), std::streamsize(image.size())) || image.empty());
    FUZZ_CHECK(std::memcmp(image.data(), file + FW_IMAGE_BASE + extra, image.size()) == 0);
    return 0;
}
