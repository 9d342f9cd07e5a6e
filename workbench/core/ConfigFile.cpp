#include "core/ConfigFile.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "config/ByteIO.h"
#include "config/ConfigStore.h"
#include "platform/Files.h"

using namespace talvo;

TwbReadResult ReadTwbFile(const std::string& path, CConfigStore& store) {
    std::string bytes;
    if (!ReadFilePrefix(path, bytes, TWB_HEADER_SIZE + CFG_IMAGE_SIZE)) return TWB_OPEN_FAILED;
    if (bytes.size() < TWB_HEADER_SIZE) return TWB_SHORT_HEADER;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    if (GetU32(p) != TWB_FILE_VERSION) return TWB_BAD_VERSION;

    store.Reset(true);
    store.ClearImage();
    const size_t imageBytes = bytes.size() - TWB_HEADER_SIZE;
    std::memcpy(store.Image(), p + TWB_HEADER_SIZE, imageBytes);
    if (imageBytes < CFG_IMAGE_SIZE) {
        store.Reset(true);
        return TWB_SHORT_IMAGE;
    }
    int rc = store.Decode();
    if (rc == DECODE_OK) return TWB_OK;
    store.Reset(true);
    return rc == DECODE_UNSUPPORTED ? TWB_UNSUPPORTED : TWB_CORRUPTED;
}

std::string TwbReadMessage(TwbReadResult result) {
    switch (result) {
    case TWB_OK: return {};
    case TWB_BAD_VERSION: return "Unknown config file version!";
    case TWB_UNSUPPORTED:
        return "The configuration format read from the file is unsupported by this version of TalvoWB.";
    case TWB_CORRUPTED: return "Configuration was corrupted!";
    case TWB_SHORT_HEADER:
    case TWB_SHORT_IMAGE:
    case TWB_OPEN_FAILED: break;
    }
    return "Error reading configuration from file!";
}

int WriteTwbFile(const std::string& path, CConfigStore& store) {
    store.ClearImage();
    store.Encode();
    return WriteTwbImage(path, store.Image());
}

int WriteTwbImage(const std::string& path, const uint8_t* image) {
    std::array<uint8_t, TWB_HEADER_SIZE + CFG_IMAGE_SIZE> file{};
    PutU32(file.data(), TWB_FILE_VERSION);
    PutU32(file.data() + 4, 1);
    std::memcpy(file.data() + TWB_HEADER_SIZE, image, CFG_IMAGE_SIZE);
    return WriteFileAtomic(path, file.data(), file.size());
}

static size_t NameStart(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

static std::string WithoutExtension(const std::string& name) {
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string TwbFileName(const std::string& fileName) {
    if (fileName.empty()) return "config.twb";
    return WithoutExtension(fileName.substr(NameStart(fileName))) + ".twb";
}

std::string TwbProposedPath(const std::string& folder, const std::string& fileName) {
    std::string name = TwbFileName(fileName);
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void TwbRememberChoice(const std::string& chosenPath, std::string& folder, std::string& fileName) {
    size_t start = NameStart(chosenPath);
    folder = start == 0 ? std::string() : chosenPath.substr(0, start);
    fileName = WithoutExtension(chosenPath.substr(start));
}

void CConfigFingerprints::Update() {
    status_ = CONFIG_STATUS_CHANGED;
    if (current_ == file_) status_ = CONFIG_STATUS_SAME_AS_FILE;
    if (current_ == module_) status_ += 1;
}

StatusLabelState ConfigStatusLabel(int status, bool offlineLink) {
    if (status == CONFIG_STATUS_CHANGED) return {"**Changed**", COLOUR_WHITE, COLOUR_RED};
    if (status < 0 || status > CONFIG_STATUS_SAME_AS_BOTH) return {"", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE};
    if (offlineLink) return {"", COLOUR_BUTTON_TEXT, COLOUR_BUTTON_FACE};
    switch (status) {
    case CONFIG_STATUS_SAME_AS_MODULE: return {"Same as Module", COLOUR_BLACK, COLOUR_CYAN};
    case CONFIG_STATUS_SAME_AS_FILE: return {"Same as File", COLOUR_BLACK, COLOUR_CYAN};
    default: return {"Same as Both", COLOUR_BLACK, COLOUR_GREEN};
    }
}
