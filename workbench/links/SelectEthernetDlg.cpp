#include "links/SelectEthernetDlg.h"
#include "config/Captions.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "links/DeviceFinder.h"
#include "links/DeviceTypeName.h"

namespace {

// Gives access by byte offset, as for the address at 4 and its copy at DEVREC_IP_COPY. Writes
// through the pointer change the record itself, so the offsets depend on the layout of
// ZEIDeviceRec.
uint8_t* RecordBytes(ZEIDeviceRec& rec) { return reinterpret_cast<uint8_t*>(&rec); }

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The hex digits of a text typed as an Ethernet address (":", "-" or spaces between), or ""
// when it holds anything else.
std::string HexDigitsOnly(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c != ':' && c != '-' && c != ' ')
            return "";
    }
    return digits;
}

} // namespace

std::string NodeAddressText(const ZEIDeviceRec& device) {
    const uint8_t* n = device.nodeAddress;
    char text[24];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", n[0], n[1], n[2], n[3], n[4], n[5]);
    return text;
}

// A protocol other than UDP checks the IPX button. From then on the radio choice decides, and Scan
// overwrites transport_.protocol with it.
CSelectEthernetDlg::CSelectEthernetDlg(IUiHost& ui, IZeiApi& zei, uint16_t kind, uint16_t protocol, CEventLoop* loop)
    : ui_(ui), zei_(zei), loop_(loop) {
    transport_.kind = kind;
    transport_.protocol = protocol;
    view_.protocolChoice = protocol == ZEI_PROTOCOL_UDP ? PROTOCOL_TCPIP : PROTOCOL_IPX;
}

// A WM_START_SCAN posted at opening may still be queued when the dialog goes away, so it must be
// detached from the loop.
CSelectEthernetDlg::~CSelectEthernetDlg() { DetachFromLoops(); }

// Derived from the radio choice at each call, so the scan, the device information and the link
// that asks after OK agree on it.
uint16_t CSelectEthernetDlg::Protocol() const {
    return view_.protocolChoice == PROTOCOL_TCPIP ? ZEI_PROTOCOL_UDP : ZEI_PROTOCOL_IPX;
}

const ZEIDeviceRec* CSelectEthernetDlg::SelectedDevice() const {
    if (view_.selection < 0 || size_t(view_.selection) >= shown_.size()) return nullptr;
    return &devices_[shown_[size_t(view_.selection)]];
}

void CSelectEthernetDlg::OnInitDialog() {
    view_.entries.clear();
    view_.selection = -1;
    view_.countText.clear();
    devices_.clear();
    shown_.clear();
    keys_.clear();
    ClearFields();
    // Scan once the dialog is on screen.
    if (loop_ == nullptr || !loop_->PostMessage(this, WM_START_SCAN)) Scan();
    NotifyViewChanged();
}

LRESULT CSelectEthernetDlg::OnMessage(uint32_t msg, WPARAM, LPARAM) {
    // The posted message can arrive after the dialog has ended; scanning then would occupy the
    // network and could raise message boxes for nothing.
    if (msg == WM_START_SCAN && !HasEnded()) Scan();
    return 0;
}

void CSelectEthernetDlg::OnScan() { Scan(); }

// An unknown choice leaves the protocol as it is, but the rescan still takes place.
void CSelectEthernetDlg::OnProtocol(int choice) {
    if (choice == PROTOCOL_TCPIP || choice == PROTOCOL_IPX) view_.protocolChoice = choice;
    Scan();
}

void CSelectEthernetDlg::OnSelChange(int index) {
    view_.selection = (index >= 0 && size_t(index) < shown_.size()) ? index : -1;
    FillDeviceInfo();
    NotifyViewChanged();
}

void CSelectEthernetDlg::OnFilterChange(const std::string& text) {
    if (text == view_.filterText) return;
    view_.filterText = text;
    ShowFiltered(false);
    NotifyViewChanged();
}

void CSelectEthernetDlg::OnOK() {
    // Nothing to take from an empty list or without a selection: leave as Cancel.
    EndDialog(SelectedDevice() != nullptr ? IDOK : IDCANCEL);
}

void CSelectEthernetDlg::OnDblClk(int index) {
    if (index < 0 || size_t(index) >= shown_.size()) return;
    view_.selection = index;
    OnOK();
}

void CSelectEthernetDlg::Oops(const char* text, const char* caption) { ui_.MessageBox(this, text, caption, MB_OK); }

void CSelectEthernetDlg::Scan() {
    transport_.protocol = Protocol();
    devices_.clear();
    shown_.clear();
    view_.selection = -1;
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
                    if (d.Controller()) devices_.push_back(d.record);
                }
            }
            zei_.CloseTransport(&transport_);
        }
    }
    // The keys a filter is matched against: the addresses at once, the rest when a filter needs them.
    keys_.assign(devices_.size(), SSearchKeys{});
    namesRead_ = false;
    for (size_t i = 0; i < devices_.size(); ++i) {
        const uint8_t* n = devices_[i].nodeAddress;
        const uint8_t* ip = RecordBytes(devices_[i]) + DEVREC_IP_COPY;
        char hex[16], colons[24], dashes[24], dotted[20];
        std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x%02x", n[0], n[1], n[2], n[3], n[4], n[5]);
        std::snprintf(colons, sizeof colons, "%02x:%02x:%02x:%02x:%02x:%02x", n[0], n[1], n[2], n[3], n[4], n[5]);
        std::snprintf(dashes, sizeof dashes, "%02x-%02x-%02x-%02x-%02x-%02x", n[0], n[1], n[2], n[3], n[4], n[5]);
        std::snprintf(dotted, sizeof dotted, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
        keys_[i].hex = hex;
        keys_[i].texts = {Lower(NodeAddressText(devices_[i])), colons, dashes};
        if (Protocol() == ZEI_PROTOCOL_UDP) keys_[i].texts.push_back(dotted);
    }
    ShowFiltered(true);
    NotifyViewChanged();
}

bool CSelectEthernetDlg::Matches(size_t device) const {
    const std::string wanted = Lower(Trimmed(view_.filterText));
    if (wanted.empty()) return true;
    const SSearchKeys& k = keys_[device];
    for (const std::string& text : k.texts)
        if (text.find(wanted) != std::string::npos) return true;
    // An Ethernet address typed with other separators (or none).
    const std::string digits = HexDigitsOnly(wanted);
    return digits.size() >= 2 && k.hex.find(digits) != std::string::npos;
}

void CSelectEthernetDlg::ReadSearchKeys() {
    if (namesRead_ || devices_.empty()) return;
    namesRead_ = true;
    CWaitCursor wait(ui_);
    if (zei_.OpenTransport(&transport_, ZEI_API_VERSION, nullptr) != 0) return;
    // A device that does not tell is found by its addresses only; the filter shows no message.
    CDeviceFinder finder(zei_);
    for (size_t i = 0; i < devices_.size(); ++i) {
        ZEIDeviceRec rec = devices_[i];
        const SDeviceInformation info = finder.ReadInformation(transport_, rec, Protocol());
        if (info.error != nullptr) continue;
        for (const std::string* text : {&info.name, &info.id, &info.description})
            if (!text->empty()) keys_[i].texts.push_back(Lower(*text));
        if (info.ipKnown && Protocol() != ZEI_PROTOCOL_UDP) keys_[i].texts.push_back(info.ip);
    }
    zei_.CloseTransport(&transport_);
}

void CSelectEthernetDlg::ShowFiltered(bool fill) {
    const bool filtered = !Trimmed(view_.filterText).empty();
    if (filtered) ReadSearchKeys();
    const ZEIDeviceRec* before = SelectedDevice();
    const size_t was = before != nullptr ? size_t(before - devices_.data()) : devices_.size();
    shown_.clear();
    view_.entries.clear();
    for (size_t i = 0; i < devices_.size(); ++i)
        if (Matches(i)) {
            shown_.push_back(i);
            view_.entries.push_back(NodeAddressText(devices_[i]));
        }
    const auto kept = std::find(shown_.begin(), shown_.end(), was);
    view_.selection = kept != shown_.end() ? int(kept - shown_.begin()) : shown_.empty() ? -1 : 0;
    view_.countText.clear();
    if (filtered) {
        const std::string answered = std::to_string(devices_.size()) + (devices_.size() == 1 ? " device" : " devices");
        view_.countText = shown_.empty()
            ? "None of the " + answered + " that answered matches."
            : "Showing " + std::to_string(shown_.size()) + " of " + answered + " that answered.";
    }
    const ZEIDeviceRec* now = SelectedDevice();
    if (fill || now != before) FillDeviceInfo();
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
            info =
                CDeviceFinder(zei_).ReadInformation(transport_, devices_[shown_[size_t(view_.selection)]], Protocol());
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
