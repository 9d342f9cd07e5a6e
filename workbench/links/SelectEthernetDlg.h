#pragma once
// Select Ethernet Device: discovers the ZEI devices on the network that may hold TALVO modules
// (base controllers and PC-based controllers), shows what the selected one says about itself, and
// lets the user pick one. Opening the chosen device is the link's job.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "links/DeviceFinder.h"
#include "links/ZeiApi.h"
#include "platform/EventLoop.h"
#include "platform/UiHost.h"

// Everything Select Ethernet Device shows.
struct CSelectEthernetView {
    // The radio buttons "TCP/IP" (0) and "IPX" (1).
    int protocolChoice = 0;
    // The filter above the list: the list shows the devices whose Ethernet address (with any
    // separators), IP address, name, ID or description holds it, in any case; "" shows all.
    std::string filterText;
    // The devices found (those the filter lets through), as "%02X %02X %02X %02X %02X %02X"; the
    // selected one (-1 = none).
    std::vector<std::string> entries;
    int selection = -1;
    // While the list is filtered: how many devices answered and how many are shown; "" otherwise.
    std::string countText;
    // The Device Information fields "Type:", "IP Addr:", "Name:", "ID:", "Desc:".
    std::string typeText, ipAddrText, nameText, idText, descText;
};

class CSelectEthernetDlg final : public IModalDialog, public CMessageTarget {
public:
    // Posted to itself at opening, so that the dialog is visible before the first scan.
    static constexpr uint32_t WM_START_SCAN = WM_APP + 0x200;

    // The protocol radio buttons.
    enum { PROTOCOL_TCPIP = 0, PROTOCOL_IPX = 1 };

    // `kind` and `protocol` are copies of the link's transport fields. With a `loop`, the first
    // scan is posted there at opening; without one, it runs inside OnInitDialog.
    CSelectEthernetDlg(IUiHost& ui, IZeiApi& zei, uint16_t kind, uint16_t protocol, CEventLoop* loop);
    ~CSelectEthernetDlg() override;

    using ViewType = CSelectEthernetView;
    const CSelectEthernetView& View() const { return view_; }
    void OnInitDialog() override;
    // "Scan the network".
    void OnScan();
    // A click on the radio button "TCP/IP" (0) or "IPX" (1): takes the choice and rescans.
    void OnProtocol(int choice);
    // The list selection changed (-1 = none): fills the Device Information.
    void OnSelChange(int index);
    // The filter's text changed: the list narrows (or widens) at once. The selected device stays
    // selected while it is shown; otherwise the first one shown is, and the Device Information
    // follows. The names, IDs and descriptions are read from the devices the first time a filter
    // needs them after a scan.
    void OnFilterChange(const std::string& text);
    // "Select", or a double click on a list entry. With no entry selected the dialog ends as
    // Cancel, so the link never takes a record from outside the list.
    void OnOK() override;
    void OnDblClk(int index);

    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    // Parts of View(), by name.
    int ProtocolChoice() const { return view_.protocolChoice; }
    const std::vector<std::string>& Entries() const { return view_.entries; }
    int Selection() const { return view_.selection; }
    const std::string& TypeText() const { return view_.typeText; }
    const std::string& IpAddrText() const { return view_.ipAddrText; }
    const std::string& NameText() const { return view_.nameText; }
    const std::string& IdText() const { return view_.idText; }
    const std::string& DescText() const { return view_.descText; }
    const std::string& FilterText() const { return view_.filterText; }
    const std::string& CountText() const { return view_.countText; }

    // What the link takes after OK: the protocol (ZEI_PROTOCOL_UDP or ZEI_PROTOCOL_IPX) and the
    // selected device's record (null when nothing is selected).
    uint16_t Protocol() const;
    const ZEIDeviceRec* SelectedDevice() const;
    // Every device the last scan found, shown or not.
    int DeviceCount() const { return int(devices_.size()); }
    const ZEIDeviceRec& Device(int index) const { return devices_[size_t(index)]; }

    // Limits the scans to the discovered devices `filter` accepts (no filter: all of them); the
    // others are neither opened nor listed. Lets a caller that knows which device it wants reach it
    // without waiting for the rest of the network.
    void SetScanFilter(std::function<bool(const ZEIDeviceRec&)> filter) { scanFilter_ = std::move(filter); }

private:
    // What a filter is matched against, in lower case.
    struct SSearchKeys {
        std::vector<std::string> texts;
        std::string hex; // the Ethernet address as 12 hex digits
    };

    void Scan();
    // Fills the list with the devices the filter lets through; keeps the selected device when it
    // is among them. Fills the Device Information when the selected device changed (or `fill`).
    void ShowFiltered(bool fill);
    bool Matches(size_t device) const;
    void ReadSearchKeys();
    void FillDeviceInfo();
    void ClearFields();
    void Oops(const char* text, const char* caption);

    IUiHost& ui_;
    IZeiApi& zei_;
    CEventLoop* loop_;
    ZEITransportRec transport_{};
    std::vector<ZEIDeviceRec> devices_; // every controller the scan found
    std::vector<size_t> shown_;         // the devices of the list's entries
    std::vector<SSearchKeys> keys_;     // per device; the names, IDs and descriptions once read
    bool namesRead_ = false;
    CSelectEthernetView view_;
    std::function<bool(const ZEIDeviceRec&)> scanFilter_;
};

// A device's Ethernet address as the lists show it: "%02X %02X %02X %02X %02X %02X".
std::string NodeAddressText(const ZEIDeviceRec& device);
