/*
 * Scans for ZEI devices over UDP or IPX, lists those whose definition carries one of two family
 * codes, and shows setup data of the selected one. A scan opens the transport, queries, opens the
 * answering devices, reads their definitions together, then closes devices and transport. What
 * stays in devices_ are closed records, and a row of view_.entries has the same index as its
 * record there. FillDeviceInfo therefore opens the transport and the selected device anew. Both
 * use transport_, whose protocol Scan sets from the radio choice, so a change of protocol goes
 * through Scan before device information is read.
 */
#include "links/SelectEthernetDlg.h"
#include "config/Captions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "links/DeviceTypeName.h"

namespace {

// Devices are opened with 250 ms and 3 retries (addressed broadcast) for the scan and the fill.
constexpr uint16_t SCAN_OPEN_TIMEOUT_MS = 250;
constexpr uint16_t SCAN_OPEN_RETRIES = 3;
constexpr size_t SCAN_REPLY_CAPACITY = 200; // the definition read's reply capacity
constexpr size_t ZEI_REPLY_DEF_DATA = 9;    // a data reply's data start after the 9-byte header

// How the Device Information treats the result of a setup data read.
enum class ESetupResult { Ok, NotSet, Failed };

// The not-set status is tested first, then the two error ranges: 0x8005 and its sign-extended form
// -0x7FFB both give Failed. Other values, 0 included, count as Ok.
ESetupResult ClassifySetupResult(int32_t rc) {
    if (rc == SETUP_NOT_SET) return ESetupResult::NotSet;
    // Library codes and device statuses with bit 15 set (also in their sign-extended form).
    if ((rc >= 0x8000 && rc <= 0xFFFF) || (rc < 0 && rc >= -0x8000)) return ESetupResult::Failed;
    return ESetupResult::Ok;
}

// Prints the bytes in stored order: C0 A8 01 0A gives 192.168.1.10. The longest result is 15
// characters plus the terminator.
std::string Ipv4Text(const uint8_t* b) {
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

// Gives access by byte offset, as for the address at 4 and its copy at DEVREC_IP_COPY. Writes
// through the pointer change the record itself, so the offsets depend on the layout of
// ZEIDeviceRec.
uint8_t* RecordBytes(ZEIDeviceRec& rec) { return reinterpret_cast<uint8_t*>(&rec); }

// A setup data text: up to its first zero byte or the length delivered.
std::string SetupText(const uint8_t* buffer, uint16_t length) {
    // The cap keeps a reported length above 256 from reading past the callers' buffers, which hold
    // SETUP_TEXT_MAX bytes. A text that fills the buffer has no zero byte and is taken whole.
    const size_t n = std::min<size_t>(length, SETUP_TEXT_MAX);
    const auto* end = static_cast<const uint8_t*>(std::memchr(buffer, 0, n));
    return std::string(reinterpret_cast<const char*>(buffer), end ? size_t(end - buffer) : n);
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

// The pointer leads into devices_, so the next scan overwrites what it points to, and it must not
// outlive the dialog.
const ZEIDeviceRec* CSelectEthernetDlg::SelectedDevice() const {
    if (view_.selection < 0 || view_.selection >= deviceCount_) return nullptr;
    return &devices_[view_.selection];
}

// Starts from an empty view. Without a loop, or when the post is refused, the scan runs right here
// and the dialog appears only with its result.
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
    // An index outside the list becomes -1, for which FillDeviceInfo just empties the fields.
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
    // The device information is not refreshed here, because OnOK ends the dialog at once and the
    // link needs only the record.
    view_.selection = index;
    OnOK();
}

void CSelectEthernetDlg::Oops(const char* text, const char* caption) { ui_.MessageBox(this, text, caption, MB_OK); }

// Works in rounds: send to the silent devices, then poll for their replies together. The caller
// provides n entries in defs and results; defs[i] is meaningful only where results[i] is 0. With n
// = 0 nothing is sent.
void CSelectEthernetDlg::ReadDefinitions(ZEIDeviceRec* records, int n, std::array<uint8_t, ZEI_DEVICE_DEF_SIZE>* defs,
                                         int32_t* results) {
    IClock& clock = zei_.Clock();
    std::vector<bool> pending(size_t(n), true);
    // Preset, so that a device still silent after the last round reports a time-out without
    // further handling.
    for (int i = 0; i < n; ++i) results[i] = ZEI_ERR_TIMEOUT;
    int left = n;
    // One send plus 3 retries makes four rounds. At 250 ms each, silent devices cost about one
    // second together, whether there is one or twenty.
    for (int attempt = 0; attempt <= SCAN_OPEN_RETRIES && left > 0; ++attempt) {
        // Send to every device still silent, without waiting for its reply here: a record with
        // no time-out and no retries sends once and looks only at what is there already.
        for (int i = 0; i < n; ++i) {
            if (!pending[size_t(i)]) continue;
            ZEIDeviceRec& rec = records[i];
            const uint16_t timeout = rec.timeout, retries = rec.retries;
            rec.timeout = 0;
            rec.retries = 0;
            const int32_t r = zei_.ReadDeviceDef(&rec, defs[i].data(), ZEI_DEVICE_DEF_SIZE);
            // Put back at once, so that the record keeps the values it was opened with for later
            // calls.
            rec.timeout = timeout;
            rec.retries = retries;
            // Only a time-out keeps the device pending. Success or another error is final, and the
            // device is not asked again.
            if (r != ZEI_ERR_TIMEOUT) {
                results[i] = r;
                pending[size_t(i)] = false;
                --left;
            }
        }
        // Then gather the replies for one device's wait.
        const int64_t start = clock.MonotonicMs();
        // The wait ends early once the last pending device has answered.
        while (left > 0 && clock.MonotonicMs() - start < SCAN_OPEN_TIMEOUT_MS) {
            for (int i = 0; i < n; ++i) {
                if (!pending[size_t(i)]) continue;
                uint8_t reply[SCAN_REPLY_CAPACITY];
                // Capacity on the way in, received length on the way out, so it has to be set anew
                // for each call.
                int length = sizeof reply;
                if (zei_.GetResponse(&records[i], reply, &length, 1) != 0) continue;
                // A data reply: the definition from byte 9.
                if (length <= int(ZEI_REPLY_DEF_DATA)) {
                    // With 9 bytes or fewer there is a header but no definition. The device did
                    // answer, so it is not asked again.
                    results[i] = ZEI_ERR_EMPTY_REPLY;
                } else {
                    // Cleared first so that a short reply leaves zeros behind its data: a 50-byte
                    // reply supplies at most 41 definition bytes.
                    defs[i].fill(0);
                    std::memcpy(defs[i].data(), reply + ZEI_REPLY_DEF_DATA,
                                std::min<size_t>(size_t(length) - ZEI_REPLY_DEF_DATA, ZEI_DEVICE_DEF_SIZE));
                    results[i] = 0;
                }
                pending[size_t(i)] = false;
                --left;
            }
            // Gives up the processor between passes instead of spinning through the wait.
            if (left > 0) clock.Sleep(1);
        }
    }
}

void CSelectEthernetDlg::Scan() {
    transport_.protocol = Protocol();
    std::memset(devices_, 0, sizeof devices_);
    deviceCount_ = 0;
    {
        // The enclosing braces end this wait cursor before FillDeviceInfo puts up its own.
        CWaitCursor wait(ui_);
        if (zei_.OpenTransport(&transport_, ZEI_API_VERSION, nullptr) != 0) {
            Oops("ScanDevices: Error opening transport!", CAPTION_SCAN_FAILED);
        } else {
            // Room for more answers than the list can hold, so that devices that answer the query
            // but are no base controller (or no device at all) cannot crowd out the real ones.
            std::vector<ZEIDeviceRec> found(ZEI_SCAN_MAX_ANSWERS);
            // Passed in as the capacity of the array and read back as the number of answers.
            uint16_t count = ZEI_SCAN_MAX_ANSWERS;
            const int32_t queried = zei_.QueryDevices(&transport_, found.data(), &count, ZEI_API_VERSION);
            // More devices may have answered than the array holds; those filled are used.
            if (queried != 0 && queried != ZEI_ERR_BUFFER_SMALL) {
                Oops("ScanDevices: Error querying devices!", CAPTION_SCAN_FAILED);
            } else {
                std::vector<ZEIDeviceRec> open;
                // The count is capped as well, so a number above the array's size cannot lead past
                // its end.
                for (int i = 0; i < std::min<int>(count, ZEI_SCAN_MAX_ANSWERS); ++i) {
                    ZEIDeviceRec rec = found[size_t(i)];
                    // Filtering comes before the open, so unwanted devices cost no time-out.
                    if (scanFilter_ && !scanFilter_(rec)) continue;
                    // Keep the UDP device's IPv4 address (address bytes 4-7) for the Device Information.
                    std::memcpy(RecordBytes(rec) + DEVREC_IP_COPY, RecordBytes(rec) + 4, 4);
                    if (zei_.OpenDevice(&transport_, &rec, ZEI_API_VERSION, SCAN_OPEN_TIMEOUT_MS, SCAN_OPEN_RETRIES,
                                        1) != 0) {
                        zei_.CloseDevice(&rec); // releases whatever the failed open left behind
                        Oops("ScanDevices: Error opening device!", CAPTION_SCAN_FAILED);
                        // One device that fails to open does not stop the scan of the others.
                        continue;
                    }
                    open.push_back(rec);
                }
                // Entry i of defs and results belongs to open[i].
                std::vector<std::array<uint8_t, ZEI_DEVICE_DEF_SIZE>> defs(open.size());
                std::vector<int32_t> results(open.size());
                ReadDefinitions(open.data(), int(open.size()), defs.data(), results.data());
                for (size_t i = 0; i < open.size(); ++i) {
                    ZEIDeviceRec& rec = open[i];
                    bool keep = false;
                    if (results[i] != 0)
                        Oops("ScanDevices: Error reading device def!", CAPTION_SCAN_FAILED);
                    else
                        keep = defs[i][DEVDEF_FAMILY] == FAMILY_LBK || defs[i][DEVDEF_FAMILY] == FAMILY_XCPU;
                    // Closed whether kept or not, and before the record is copied into the list.
                    zei_.CloseDevice(&rec);
                    // The list keeps closed records; the link and the Device Information open
                    // their own use of them.
                    if (keep && deviceCount_ < ZEI_SCAN_MAX_DEVICES) devices_[deviceCount_++] = rec;
                }
            }
            // Also reached after a failed query, since the transport is open by then; the devices
            // have been closed before it.
            zei_.CloseTransport(&transport_);
        }
    }
    view_.entries.clear();
    // Built in the order of devices_, which keeps row and record index equal.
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

// Fills the fields step by step, but an error at one step empties them all, so no half-read device
// stays on view.
void CSelectEthernetDlg::FillDeviceInfo() {
    if (view_.selection < 0) {
        ClearFields();
        return;
    }
    const char* error = nullptr;
    {
        CWaitCursor wait(ui_);
        if (zei_.OpenTransport(&transport_, ZEI_API_VERSION, nullptr) != 0) {
            error = "FillDeviceForm: Error opening transport!";
        } else {
            // A reference, so opening and closing act on the listed record itself, the one
            // SelectedDevice hands out.
            ZEIDeviceRec& rec = devices_[view_.selection];
            if (zei_.OpenDevice(&transport_, &rec, ZEI_API_VERSION, SCAN_OPEN_TIMEOUT_MS, SCAN_OPEN_RETRIES, 1) != 0) {
                zei_.CloseDevice(&rec);
                error = "FillDeviceForm: Error opening device!";
            } else {
                // Runs once; the loop exists so that break can skip the remaining reads and still
                // reach CloseDevice.
                do {
                    uint8_t number[4] = {};
                    uint16_t length = sizeof number;
                    ESetupResult r = ClassifySetupResult(zei_.ReadSetupData(&rec, SETUP_NODE_NUMBER, number, &length));
                    if (r == ESetupResult::Failed) {
                        error = "FillDeviceForm: Error reading node number!";
                        break;
                    }
                    int32_t node = 0;
                    // The number arrives low byte first: 2C 01 00 00 gives 300. When it is not
                    // set, node stays 0 and the field shows "0".
                    if (r == ESetupResult::Ok)
                        node = int32_t(uint32_t(number[0]) | uint32_t(number[1]) << 8 | uint32_t(number[2]) << 16 |
                                       uint32_t(number[3]) << 24);
                    view_.idText = std::to_string(node);

                    uint8_t text[SETUP_TEXT_MAX] = {};
                    length = sizeof text;
                    r = ClassifySetupResult(zei_.ReadSetupData(&rec, SETUP_NODE_NAME, text, &length));
                    if (r == ESetupResult::Failed) {
                        error = "FillDeviceForm: Error reading node name!";
                        break;
                    }
                    view_.nameText = r == ESetupResult::NotSet ? std::string() : SetupText(text, length);

                    // The buffer still holds the node name, whose remains could otherwise show up
                    // in the description.
                    std::memset(text, 0, sizeof text);
                    length = sizeof text;
                    r = ClassifySetupResult(zei_.ReadSetupData(&rec, SETUP_DESCRIPTION, text, &length));
                    if (r == ESetupResult::Failed) {
                        error = "FillDeviceForm: Error reading description!";
                        break;
                    }
                    view_.descText = r == ESetupResult::NotSet ? std::string() : SetupText(text, length);

                    uint8_t def[ZEI_DEVICE_DEF_SIZE] = {};
                    if (zei_.ReadDeviceDef(&rec, def, sizeof def) != 0) {
                        error = "FillDeviceForm: Error reading device definition!";
                        break;
                    }
                    DeviceTypeName(def, view_.typeText);
                    // Under UDP the scan has already stored the address in the record, so no
                    // request is needed; under IPX the device is asked for it.
                    if (Protocol() == ZEI_PROTOCOL_UDP) {
                        view_.ipAddrText = Ipv4Text(RecordBytes(rec) + DEVREC_IP_COPY);
                    } else {
                        uint8_t ip[4] = {};
                        length = sizeof ip;
                        if (zei_.ReadSetupData(&rec, SETUP_NODE_IP, ip, &length) == 0) view_.ipAddrText = Ipv4Text(ip);
                    }
                } while (false);
                zei_.CloseDevice(&rec);
            }
            zei_.CloseTransport(&transport_);
        }
    }
    // Shown only after device and transport are closed, so they are not held open while the
    // message box waits for the user.
    if (error != nullptr) {
        ui_.MessageBox(this, error, CAPTION_DEVICE_INFO_FAILED, MB_OK);
        ClearFields();
    }
}
