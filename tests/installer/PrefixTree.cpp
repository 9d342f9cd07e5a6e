/*
 * Builds a small Wine prefix in a temporary folder out of real folders, links and files. The
 * constructor lays out drive C: and a registry without drive types, AddDrive adds further drives,
 * and the static helpers put files in place. Drive types gather in driveTypes_, and system.reg is
 * written anew from all of them each time.
 */
#include "PrefixTree.h"

#include <sys/xattr.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#ifndef TALVO_PE_FIXTURES
#error TALVO_PE_FIXTURES names the folder of the PE fixtures
#endif

fs::path PeFixture(std::string_view name) { return fs::path(TALVO_PE_FIXTURES) / name; }

CPrefixTree::CPrefixTree() : prefix_(temp_.Path() / "prefix") {
    fs::create_directories(prefix_ / "dosdevices");
    fs::create_directories(prefix_ / "drive_c" / "windows");
    fs::create_directories(Outside());
    fs::create_directory_symlink("../drive_c", prefix_ / "dosdevices" / "c:");
    WriteRegistry();
}

void CPrefixTree::AddDrive(char letter, const fs::path& target, std::string_view type) {
    fs::create_directories(target);
    // Throws when the letter already has a link, so neither c: nor a drive added before can be
    // given again.
    fs::create_directory_symlink(target, prefix_ / "dosdevices" / (std::string(1, letter) + ":"));
    if (!type.empty()) {
        driveTypes_ += "\"" + std::string(1, letter) + ":\"=\"" + std::string(type) + "\"\n";
        WriteRegistry();
    }
}

void CPrefixTree::WriteRegistry() {
    Write(prefix_ / "system.reg",
          "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
          "[Software\\\\Wine\\\\Drives] 1703000000\n#time=1da3f0e\n" +
              driveTypes_ + "\n");
}

void CPrefixTree::Write(const fs::path& file, std::string_view content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(content.data(), std::streamsize(content.size()));
}

void CPrefixTree::Program(const fs::path& file, std::string_view fixture) {
    fs::create_directories(file.parent_path());
    fs::copy_file(PeFixture(fixture), file, fs::copy_options::overwrite_existing);
}

void CPrefixTree::Hide(const fs::path& entry) {
    // The value is the text 0x22 without its closing zero, hence the length 4; 0x02 in it is the
    // hidden bit. A failed assertion leaves only this function, not the calling test.
    ASSERT_EQ(::setxattr(entry.c_str(), "user.DOSATTRIB", "0x22", 4, 0), 0) << "extended attributes on " << entry;
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
