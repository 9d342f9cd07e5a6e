#pragma once
// A Wine prefix made by a test: drive links in dosdevices, drive types in system.reg, settings
// files in the Windows folder, programs with real version resources, hidden entries.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/Fixtures.h"

namespace fs = std::filesystem;

// The small Windows programs of tests/installer/fixtures (made by make-pe-fixtures.sh).
fs::path PeFixture(std::string_view name);

class CPrefixTree {
public:
    CPrefixTree();
    const fs::path& Prefix() const { return prefix_; }
    // A folder outside the prefix, for drives and links that lead out of it.
    fs::path Outside() const { return temp_.Path() / "outside"; }

    // dosdevices/<letter>: -> target; a type ("cdrom", "hd" ...) goes into system.reg.
    void AddDrive(char letter, const fs::path& target, std::string_view type = {});
    // The Linux path of a Windows path on drive C: ("OMBRIX32/BIN" -> <prefix>/drive_c/OMBRIX32/BIN).
    fs::path C(std::string_view relative) const { return prefix_ / "drive_c" / relative; }
    // Writes a file (and its folders).
    static void Write(const fs::path& file, std::string_view content);
    // Copies a fixture program to `file` (folders made).
    static void Program(const fs::path& file, std::string_view fixture = "version-1.2.3.4.exe");
    // A settings file in the prefix's Windows folder.
    void Settings(std::string_view name, std::string_view text) { Write(C("windows") / name, text); }
    // Sets the DOS hidden attribute the way Wine keeps it.
    static void Hide(const fs::path& entry);

private:
    void WriteRegistry();

    CTempDir temp_;
    fs::path prefix_;
    std::string driveTypes_;
};

// Reads a whole file ("" when missing).
std::string ReadText(const fs::path& file);
