#pragma once
// Configuration files (.twb): a 256-byte header (file version 1, a second word 1, zeros) followed
// by the 16384-byte configuration image; and the configuration status the main window derives
// from the fingerprints of the module, the file and the configuration in memory.
#include <cstdint>
#include <string>

class CConfigStore;

inline constexpr size_t TWB_HEADER_SIZE = 256;
inline constexpr uint32_t TWB_FILE_VERSION = 1;

enum TwbReadResult {
    TWB_OK = 0,
    TWB_SHORT_HEADER, // fewer than 256 bytes; configuration unchanged
    TWB_BAD_VERSION,  // file version not 1; configuration unchanged
    TWB_SHORT_IMAGE,  // fresh configuration
    TWB_UNSUPPORTED,  // image of an unsupported format version; fresh configuration
    TWB_CORRUPTED,    // fresh configuration
    TWB_OPEN_FAILED,  // the file could not be opened or read; configuration unchanged
};

// Reads a configuration file into the store. On the image failures the store holds a fresh
// default configuration afterwards; on the header failures it is unchanged.
TwbReadResult ReadTwbFile(const std::string& path, CConfigStore& store);
// The main window's message for a result; empty for TWB_OK.
std::string TwbReadMessage(TwbReadResult result);

// Encodes the store and writes header and image. The target is replaced only once the whole file
// is written, so a failure leaves a previous file intact. Returns 0 or the errno of the failure.
int WriteTwbFile(const std::string& path, CConfigStore& store);
// Writes header and an image already encoded (CFG_IMAGE_SIZE bytes), in the same way.
int WriteTwbImage(const std::string& path, const uint8_t* image);

// The name rules of the file dialogs: an empty name becomes "config.twb", any extension becomes
// ".twb"; the proposed path is the folder followed by that name.
std::string TwbFileName(const std::string& fileName);
std::string TwbProposedPath(const std::string& folder, const std::string& fileName);
// After a dialog: the folder becomes the chosen path's folder, the name its base name without
// extension.
void TwbRememberChoice(const std::string& chosenPath, std::string& folder, std::string& fileName);

enum ConfigStatus : int {
    CONFIG_STATUS_NONE = -1,
    CONFIG_STATUS_CHANGED = 0,
    CONFIG_STATUS_SAME_AS_MODULE = 1,
    CONFIG_STATUS_SAME_AS_FILE = 2,
    CONFIG_STATUS_SAME_AS_BOTH = 3,
};

// The three fingerprints (−1 = none) and the status computed from them. Fingerprints are kept as
// 16-bit signed values, so a CRC of 0xFFFF compares equal to "none".
class CConfigFingerprints {
public:
    void SetModule(int value) {
        module_ = int16_t(value);
        Update();
    }
    void SetFile(int value) {
        file_ = int16_t(value);
        Update();
    }
    void SetCurrent(int value) {
        current_ = int16_t(value);
        Update();
    }
    int16_t Module() const { return module_; }
    int16_t File() const { return file_; }
    int16_t Current() const { return current_; }
    int Status() const { return status_; }

private:
    void Update();
    int16_t module_ = -1, file_ = -1, current_ = -1;
    int status_ = CONFIG_STATUS_NONE;
};

enum LabelColour {
    COLOUR_BUTTON_FACE,
    COLOUR_BUTTON_TEXT,
    COLOUR_WHITE,
    COLOUR_BLACK,
    COLOUR_RED,
    COLOUR_CYAN,
    COLOUR_GREEN,
    COLOUR_YELLOW
};

struct StatusLabelState {
    std::string text;
    LabelColour text_colour;
    LabelColour background;
    bool operator==(const StatusLabelState&) const = default;
};

// The "Config Status" label for a status, online or with the offline link.
StatusLabelState ConfigStatusLabel(int status, bool offlineLink);
