#include "links/SelectEthernetDlg.h"
#include "config/Captions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "links/DeviceFinder.h"
#include "links/DeviceTypeName.h"

std::string NodeAddressText(const ZEIDeviceRec& device) {
    const uint8_t* n = device.nodeAddress;
    char text[24];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", n[0], n[1], n[2], n[3], n[4], n[5]);
    return text;
}

CSelectEthernetDlg::CSelectEthernetDlg(IUiHost& ui, IZeiApi& zei, uint16_t kind, uint16_t protocol, CEventLoop* loop)
    : ui_(ui), zei_(zei), loop_(loop) {
    transport_.kind = kind;
    transport_.protocol = protocol;
    view_.protocolChoice = protocol == ZEI_PROTOCOL_UDP ? PROTOCOL_TCPIP : PROTOCOL_IPX;
}

CSelectEthernetDlg::~CSelectEthernetDlg() { DetachFromLoops(); }

uint16_t CSelectEthernetDlg::Protocol() const {
    return view_.protocolChoice == PROTOCOL_TCPIP ? ZEI_PROTOCOL_UDP : ZEI_PROTOCOL_IPX;
}

const ZEIDeviceRec* CSelectEthernetDlg::SelectedDevice() const {
    if (view_.selection < 0 || view_.selection >= deviceCount_) return nullptr;
    return &devices_[view_.selection];
}

void CSelectEthernetDlg::OnInitDialog() {
    view_.entries.clear();
    view_.selection = -1;
    deviceCount_ = 0;
    ClearFields();
    // Scan once the dialog is on screen.
    if (loop_ == nullptr || !loop_->PostMessage(this, WM_START_SCAN)) Scan();
    NotifyViewChanged();
}

LRESULT CSelectEthernetDlg::OnMessage(uint32_t msg, WPARAM, LPARAM) {
    if (msg == WM_START_SCAN && !HasEnded()) Scan();
    return 0;
}

void CSelectEthernetDlg::OnScan() { Scan(); }

void CSelectEthernetDlg::OnProtocol(int choice) {
    if (choice == PROTOCOL_TCPIP || choice == PROTOCOL_IPX) view_.protocolChoice = choice;
    Scan();
}

void CSelectEthernetDlg::OnSelChange(int index) {
    view_.selection = (index >= 0 && index < deviceCount_) ? index : -1;
    FillDeviceInfo();
    NotifyViewChanged();
}

void CSelectEthernetDlg::OnOK() {
    // Nothing to take from an empty list or without a selection: leave as Cancel.
    EndDialog(SelectedDevice() != nullptr ? IDOK : IDCANCEL);
}

void CSelectEthernetDlg::OnDblClk(int index) {
    if (index < 0 || index >= deviceCount_) return;
    view_.selection = index;
    OnOK();
}

void CSelectEthernetDlg::Oops(const char* text, const char* caption) { ui_.MessageBox(this, text, caption, MB_OK); }

void CSelectEthernetDlg::Scan() {
    transport_.protocol = Protocol();
    std::memset(devices_, 0, sizeof devices_);
    deviceCount_ = 0;
    {
        CWaitCursor wait(ui_);
        if (zei_.OpenTransport(&transport_, ZEI_API_VERSION, nullptr) != 0) {
            Oops("ScanDevices: Error opening transport!", CAPTION_SCAN_FAILED);
        } else {
            // Room for every answer, so that devices that answer the query but are no base
            // controller (or no device at all) cannot crowd out the real ones.
            CDeviceFinder finder(zei_);
            const SDiscovery found = finder.Query(transport_);
            if (found.result != 0) {
                Oops("ScanDevices: Error querying devices!", CAPTION_SCAN_FAILED);
            } else {
                std::vector<ZEIDeviceRec> wanted;
                for (const ZEIDeviceRec& rec : found.records)
                    if (!scanFilter_ || scanFilter_(rec)) wanted.push_back(rec);
                const std::vector<SClassifiedDevice> looked = finder.Classify(transport_, wanted);
                for (const SClassifiedDevice& d : looked)
                    if (d.openResult != 0) Oops("ScanDevices: Error opening device!", CAPTION_SCAN_FAILED);
                for (const SClassifiedDevice& d : looked) {
                    if (d.openResult != 0) continue;
                    if (d.definitionResult != 0) Oops("ScanDevices: Error reading device def!", CAPTION_SCAN_FAILED);
                    // The list keeps closed records; the link and the Device Information open
                    // their own use of them.
                    if (d.Controller() && deviceCount_ < ZEI_SCAN_MAX_DEVICES) devices_[deviceCount_++] = d.record;
                }
            }
            zei_.CloseTransport(&transport_);
        }
    }
    view_.entries.clear();
    for (int i = 0; i < deviceCount_; ++i) view_.entries.push_back(NodeAddressText(devices_[i]));
    view_.selection = deviceCount_ > 0 ? 0 : -1;
    FillDeviceInfo();
    NotifyViewChanged();
}

void CSelectEthernetDlg::ClearFields() {
    view_.typeText.clear();
    view_.ipAddrText.clear();
    view_.nameText.clear();
    view_.idText.clear();
    view_.descText.clear();
}

void CSelectEthernetDlg::FillDeviceInfo() {
    if (view_.selection < 0) {
        ClearFields();
        return;
    }
    SDeviceInformation info;
    {
        CWaitCursor wait(ui_);
        if (zei_.OpenTransport(&transport_, ZEI_API_VERSION, nullptr) != 0) {
            info.error = "FillDeviceForm: Error opening transport!";
        } else {
            info = CDeviceFinder(zei_).ReadInformation(transport_, devices_[view_.selection], Protocol());
            zei_.CloseTransport(&transport_);
        }
    }
    if (info.error != nullptr) {
        ui_.MessageBox(this, info.error, CAPTION_DEVICE_INFO_FAILED, MB_OK);
        ClearFields();
        return;
    }
    view_.typeText = info.type;
    if (info.ipKnown) view_.ipAddrText = info.ip;
    view_.nameText = info.name;
    view_.idText = info.id;
    view_.descText = info.description;
}
