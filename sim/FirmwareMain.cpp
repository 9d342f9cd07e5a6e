// talvo-sim-firmware - writes the firmware files of the simulated modules.
//   talvo-sim-firmware [--version MAJOR.MINOR.BUILD] DIR
// makes DIR/m5-talvo/M5TALVO.CEB, DIR/m7-talvo/M7TALVO.CEB and DIR/n1m-talvo/N1MTALVO.CEB.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "talvo/sim/FirmwareFile.h"

namespace {

int Usage(const std::string& msg) {
    std::fprintf(stderr, "talvo-sim-firmware: %s\nusage: talvo-sim-firmware [--version MAJOR.MINOR.BUILD] DIR\n",
                 msg.c_str());
    return 2;
}

bool ParseVersion(const std::string& text, talvo::sim::SVersion& v) {
    unsigned a = 0, b = 0, c = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%u.%u.%u%c", &a, &b, &c, &tail) != 3 || a > 255 || b > 255 || c > 65535)
        return false;
    v = {uint8_t(a), uint8_t(b), uint16_t(c)};
    return !v.IsZero();
}

} // namespace

int main(int argc, char** argv) {
    talvo::sim::SVersion version = talvo::sim::SIM_FIRMWARE_VERSION;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--version" && i + 1 < argc) {
            if (!ParseVersion(argv[++i], version)) return Usage("--version takes MAJOR.MINOR.BUILD, not all zero");
        } else if (a == "--help" || a == "-h") {
            std::printf(
                "talvo-sim-firmware [--version MAJOR.MINOR.BUILD] DIR\n"
                "Writes the firmware files of the simulated modules into DIR/m5-talvo, DIR/m7-talvo and\n"
                "DIR/n1m-talvo (default version %u.%u.%u).\n",
                unsigned(version.major), unsigned(version.minor), unsigned(version.build));
            return 0;
        } else if (!a.empty() && a[0] != '-' && dir.empty()) {
            dir = a;
        } else {
            return Usage("unknown argument '" + a + "'");
        }
    }
    if (dir.empty()) return Usage("no folder given");
    for (const auto& place : talvo::sim::FIRMWARE_PLACES) {
        const std::filesystem::path folder =
            std::filesystem::path(dir) / std::filesystem::path(place.folder).filename();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "talvo-sim-firmware: %s: %s\n", folder.c_str(), ec.message().c_str());
            return 1;
        }
        const auto bytes = talvo::sim::BuildFirmwareFile(place.platform, version);
        const std::filesystem::path path = folder / place.file;
        const std::filesystem::path temp = folder / (std::string(place.file) + ".new");
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            out.close();
            if (!out) {
                std::fprintf(stderr, "talvo-sim-firmware: %s: cannot be written\n", temp.c_str());
                std::filesystem::remove(temp, ec);
                return 1;
            }
        }
        std::filesystem::rename(temp, path, ec);
        if (ec) {
            std::fprintf(stderr, "talvo-sim-firmware: %s: %s\n", path.c_str(), ec.message().c_str());
            return 1;
        }
    }
    return 0;
}
