#pragma once
// "IO Map": edits where the module's input and output data blocks sit in PLC V memory and shows
// the item lines of every function slot (tab "Input Functions") and output ("Output Functions").
// The dialog works on its own copies of the two addresses; the IO configuration changes on OK.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/IOConfigBlock.h"
#include "iomap/IOMapItems.h"
#include "iomap/MemoryMapReport.h"
#include "platform/UiHost.h"

struct CIOMapView;

class CIOMapDlg : public IModalDialog, public CMessageTarget {
public:
    static constexpr const char* TITLE = "IO Map";
    static constexpr const char* INPUT_GROUP = "Input Data Map";
    static constexpr const char* INPUT_LABEL = "Starting V location for inputs:";
    static constexpr const char* INPUT_RANGE_LABEL = "Input Range:";
    static constexpr const char* OUTPUT_GROUP = "Output Data Map";
    static constexpr const char* OUTPUT_LABEL = "Starting V location for outputs:";
    static constexpr const char* OUTPUT_RANGE_LABEL = "Output Range:";
    static constexpr const char* ENABLE_LABEL = "Enable";
    static constexpr const char* TAB_NAMES[2] = {"Input Functions", "Output Functions"};
    static constexpr const char* UPPER_LIST_LABEL = "Input Data (TALVO->Controller)";
    static constexpr const char* LOWER_LIST_LABEL = "Output Data (Controller->TALVO)";
    static constexpr const char* REPORT_BUTTON = "Report...";
    static constexpr const char* OVERLAP_MESSAGE = "Input and output ranges cannot overlap!";

    enum { TAB_INPUT_FUNCTIONS = 0, TAB_OUTPUT_FUNCTIONS = 1 };
    enum EFocus { FOCUS_NONE, FOCUS_INPUT_EDIT, FOCUS_OUTPUT_EDIT };
    static constexpr int COLUMN_COUNT = 4;

    // One of the four columns: its header and the upper (input data) and lower (output data)
    // lists with their enable states.
    struct CColumn {
        std::string header;
        std::vector<std::string> inputLines;
        std::vector<std::string> outputLines;
        bool inputEnabled = true;
        bool outputEnabled = true;
    };

    // The fixed form is used when `isIoController` is non-zero. `heading` goes on the printed
    // report's pages (with the configuration's name as it is then).
    CIOMapDlg(IUiHost& ui, CIOConfigBlock& io, int32_t isIoController, CReportHeading heading = {});
    ~CIOMapDlg() override;

    using ViewType = CIOMapView;
    const CIOMapView& View() const;
    LRESULT OnMessage(uint32_t, WPARAM, LPARAM) override { return 0; }

    void OnInitDialog() override;
    // The "Enable" boxes (ignored while they are disabled, on an IO controller base).
    void OnInputEnable(bool checked);
    void OnOutputEnable(bool checked);
    // The person changed the text of an edit (ignored while the edit is disabled).
    void OnInputAddressChange(const std::string& text);
    void OnOutputAddressChange(const std::string& text);
    void OnSelectTab(int tab);
    // Refuses overlapping ranges with a message; otherwise stores both addresses and ends.
    void OnOK() override;
    // "Report...": the memory map report of the addresses as they are entered now.
    void OnReport();

    // Parts of View(), by name.
    bool IsFixedForm() const { return fixed_; }
    bool InputEnableChecked() const { return inputChecked_; }
    bool OutputEnableChecked() const { return outputChecked_; }
    bool EnableBoxesEnabled() const { return !fixed_; }
    bool InputEditEnabled() const { return !fixed_ && inputChecked_; }
    bool OutputEditEnabled() const { return !fixed_ && outputChecked_; }
    const std::string& InputAddressText() const { return inputText_; }
    const std::string& OutputAddressText() const { return outputText_; }
    const std::string& InputRangeText() const { return inputRange_; }
    const std::string& OutputRangeText() const { return outputRange_; }
    int CurrentTab() const { return tab_; }
    const CColumn& Column(int index) const { return columns_[size_t(index)]; }
    // The edit that should take the focus after the last action (the view clears it with TakeFocus).
    EFocus FocusRequest() const { return focus_; }
    void TakeFocus();

    // The addresses as entered now (MAP_ADDRESS_UNSET when unset), and the item form they give.
    int32_t InputAddress() const;
    int32_t OutputAddress() const;
    CItemForm CurrentForm() const;

private:
    // The opening state, from the stored addresses.
    void Load();
    void Rebuild();
    // Copies the state into the view and tells the view.
    void Publish();

    IUiHost& ui_;
    CIOConfigBlock& io_;
    bool fixed_;
    CReportHeading heading_;
    bool inputChecked_ = false;
    bool outputChecked_ = false;
    std::string inputText_, outputText_;
    std::string inputRange_, outputRange_;
    int tab_ = TAB_INPUT_FUNCTIONS;
    std::array<CColumn, COLUMN_COUNT> columns_{};
    EFocus focus_ = FOCUS_NONE;
    std::unique_ptr<CIOMapView> view_;
};

// Everything the IO Map shows.
struct CIOMapView {
    bool fixedForm = false;
    bool inputEnableChecked = false, outputEnableChecked = false;
    bool enableBoxesEnabled = true;
    bool inputEditEnabled = false, outputEditEnabled = false;
    std::string inputAddressText, outputAddressText;
    std::string inputRangeText, outputRangeText;
    int currentTab = CIOMapDlg::TAB_INPUT_FUNCTIONS;
    std::array<CIOMapDlg::CColumn, CIOMapDlg::COLUMN_COUNT> columns{};
    CIOMapDlg::EFocus focusRequest = CIOMapDlg::FOCUS_NONE;
};

// Runs the dialog on `io`; true when it ended with OK (the addresses were stored).
bool RunIOMapDlg(IUiHost& ui, CMessageTarget* owner, CIOConfigBlock& io, int32_t isIoController);
