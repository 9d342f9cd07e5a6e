#pragma once
// The link that reaches no module: a configuration is edited for a PLC or IO controller chosen in
// the Offline Setup dialog. Every module access succeeds without doing anything.
#include <string>

#include "links/ModuleLink.h"
#include "platform/UiHost.h"

class COfflineLink final : public CModuleLink {
public:
    // `ui` runs the Offline Setup dialog.
    explicit COfflineLink(IUiHost& ui);
    ~COfflineLink() override = default;

    // The Offline Setup dialog: 1 when a row was chosen (it is written into the link), 0 on Cancel.
    int SelectDevice() override;
    int IsDeviceOpen() override { return 1; }
    int ReadModuleList(uint16_t* addresses) override;
    int RefreshModuleMode() override { return 0; }
    uint8_t SendCommand(uint8_t, uint8_t*) override { return 0; }
    int WriteSharedRAM(uint16_t, uint8_t, const uint8_t*) override { return 0; }
    int ReadSharedRAM(uint16_t, uint8_t, uint8_t*) override { return 0; }
    void StartModePolling(HWND) override {}
    void StopModePolling() override {}
    void StartScanTimePolling(HWND) override {}
    void StopScanTimePolling() override {}
    void StartMonitorPolling(HWND) override {}
    void StopMonitorPolling() override {}
    void GetAddressLabel(std::string& text) override { text = "Address"; }
    void GetAddressText(std::string& text) override { text = "** Offline **"; }
    void GetDeviceTypeName(std::string& text) override { text = name; }
    int SelfTest() override { return 1; }

    // The PLC or IO controller chosen in the Offline Setup dialog; empty at first.
    std::string name;

private:
    IUiHost& ui_;
};
