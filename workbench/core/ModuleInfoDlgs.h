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
struct CHardwareInfoView {
    std::string partNumber;
    std::string hardwareRevision;
    std::string serialNumber;
};

class CHardwareInfoDlg : public IModalDialog {
public:
    explicit CHardwareInfoDlg(const uint8_t (&block)[HW_INFO_SIZE]);

    using ViewType = CHardwareInfoView;
    const CHardwareInfoView& View() const { return view_; }

private:
    CHardwareInfoView view_;
};

// Name (at most 16 characters) and description (at most 96) of the module's configuration.
struct CEditModuleInfoView {
    std::string name;        // "Name:", one line
    std::string description; // "Description:", several lines
    size_t nameLimit = 16;
    size_t descriptionLimit = 96;
};

class CEditModuleInfoDlg : public IModalDialog {
public:
    static constexpr size_t NAME_LIMIT = 16;
    static constexpr size_t DESCRIPTION_LIMIT = 96;

    CEditModuleInfoDlg(std::string name, std::string description);

    using ViewType = CEditModuleInfoView;
    const CEditModuleInfoView& View() const { return view_; }

    // What the person types; a text longer than its field's limit cannot be entered (false, the
    // field keeps its text).
    bool SetName(const std::string& text);
    bool SetDescription(const std::string& text);
    const std::string& Name() const { return view_.name; }
    const std::string& Description() const { return view_.description; }

private:
    CEditModuleInfoView view_;
};

struct CAboutView {
    std::string title;
    std::string text;
};

class CAboutDlg : public IModalDialog {
public:
    static constexpr const char* TITLE = "About TALVO Workbench";
    static constexpr const char* TEXT = TALVO_ABOUT_TEXT; // from the project version

    using ViewType = CAboutView;
    const CAboutView& View() const { return view_; }

private:
    CAboutView view_{TITLE, TEXT};
};
