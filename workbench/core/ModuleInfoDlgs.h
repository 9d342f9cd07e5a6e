#pragma once
// The small windows of the main window's tools: Hardware Information, Edit Module Info and the
// About box. Each is the logic of a modal dialog run through IUiHost::RunModal.
#include <cstdint>
#include <string>

#include "TalvoVersion.h"
#include "links/ModuleProtocol.h"
#include "platform/UiHost.h"

// "Part Number", "Hardware Revision" and "Serial Number" from the 6-byte hardware information
// block (revision r0 r1, serial s2..s5, s5 also the model code).
class CHardwareInfoDlg : public IModalDialog {
public:
    explicit CHardwareInfoDlg(const uint8_t (&block)[HW_INFO_SIZE]);
    const char* DialogName() const override { return "CHardwareInfoDlg"; }

    std::string partNumber;
    std::string hardwareRevision;
    std::string serialNumber;
};

// Name (at most 16 characters) and description (at most 96) of the module's configuration.
class CEditModuleInfoDlg : public IModalDialog {
public:
    static constexpr size_t NAME_LIMIT = 16;
    static constexpr size_t DESCRIPTION_LIMIT = 96;

    CEditModuleInfoDlg(std::string name, std::string description);
    const char* DialogName() const override { return "CEditModuleInfoDlg"; }

    // What the person types; a text longer than its field's limit cannot be entered (false, the
    // field keeps its text).
    bool SetName(const std::string& text);
    bool SetDescription(const std::string& text);
    const std::string& Name() const { return name_; }
    const std::string& Description() const { return description_; }

private:
    std::string name_;
    std::string description_;
};

class CAboutDlg : public IModalDialog {
public:
    const char* DialogName() const override { return "CAboutDlg"; }
    static constexpr const char* TITLE = "About TALVO Workbench";
    static constexpr const char* TEXT = TALVO_ABOUT_TEXT;  // from the project version
};
