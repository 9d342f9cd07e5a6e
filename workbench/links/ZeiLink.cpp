#include "links/ZeiLink.h"
#include "config/Captions.h"

#include <algorithm>
#include <cstring>

#include "links/BaseDefinition.h"
#include "links/DeviceFinder.h"
#include "links/DeviceTypeName.h"
#include "links/SelectEthernetDlg.h"

CZeiLink::CZeiLink(CEventLoop& loop, IUiHost& ui, IZeiApi& zei, uint16_t kind, uint16_t protocol,
                   ZEIDeviceRec* hostDevice)
    : CSharedRamLink(loop), ui_(ui), zei_(zei) {
    isIoController = 1;
    transport_.kind = kind;
    transport_.protocol = protocol;
    // Results not checked: a transport that did not open makes every later call fail.
    zei_.Open(ZEI_API_VERSION);
    zei_.OpenTransport(&transport_, ZEI_API_VERSION, nullptr);
    device_ = hostDevice;
    ownsDevice_ = hostDevice == nullptr ? 1 : 0;
    // A host's device does not pass through OpenOwnDevice, so its definition is read here.
    if (device_ != nullptr) ReadDefinition();
}

// Timers stop first, so that none fires on a closing link. Then the device, its transport and the
// library close, in the reverse of the opening order.
CZeiLink::~CZeiLink() {
    StopAllPolling();
    ReleaseDevice();
    zei_.CloseTransport(&transport_);
    zei_.Close();
}

// CloseDevice must come before the reset, which frees the record device_ points to. A host's
// device is only forgotten.
void CZeiLink::ReleaseDevice() {
    if (device_ != nullptr && ownsDevice_) zei_.CloseDevice(device_);
    device_ = nullptr;
    ownedDevice_.reset();
    ownsDevice_ = 1;
}

int CZeiLink::OpenOwnDevice(std::unique_ptr<ZEIDeviceRec> record, const SDeviceOpening& opening) {
    if (OpenZeiDevice(zei_, transport_, *record, opening) != 0) return 0;
    ownedDevice_ = std::move(record);
    device_ = ownedDevice_.get();
    ownsDevice_ = 1;
    ReadDefinition();
    return 1;
}

void CZeiLink::ReadDefinition() {
    std::memset(definition_, 0, sizeof definition_);
    // Not checked: a definition that could not be read stays zero (platform 0, no module matches).
    zei_.ReadDeviceDef(device_, definition_, sizeof definition_);
    basePlatform = definition_[DEVDEF_PLATFORM];
}

// The high byte of moduleAddress is the base and the low byte the slot: 0x0203 is base 2, slot 3.
int CZeiLink::RawWrite(uint16_t address, uint8_t count, const uint8_t* data) {
    if (device_ == nullptr) return ZEI_LINK_NO_DEVICE;
    return zei_.WriteSharedRAM(device_, uint16_t(moduleAddress >> 8), uint16_t(moduleAddress & 0xFF), address, count,
                               data);
}

int CZeiLink::RawRead(uint16_t address, uint8_t count, uint8_t* data) {
    if (device_ == nullptr) return ZEI_LINK_NO_DEVICE;
    return zei_.ReadSharedRAM(device_, uint16_t(moduleAddress >> 8), uint16_t(moduleAddress & 0xFF), address, count,
                              data);
}

ESendOutcome CZeiLink::RawWriteOnce(uint16_t address, uint8_t count, const uint8_t* data, int& rc) {
    if (device_ == nullptr || device_->tunnel == 1) return CSharedRamLink::RawWriteOnce(address, count, data, rc);
    const uint16_t retries = device_->retries;
    // Zero retries hold for this one request only; the record's own count is put back before the
    // result is judged.
    device_->retries = 0;
    rc = RawWrite(address, count, data);
    device_->retries = retries;
    if (rc == ZEI_ERR_TIMEOUT) return SEND_NO_ANSWER;
    if (rc == ZEI_ERR_CRC) return SEND_SPOILED;
    return rc == 0 ? SEND_ANSWERED : SEND_FAILED;
}

ESendOutcome CZeiLink::LateAnswer() {
    if (device_ == nullptr) return SEND_FAILED;
    uint8_t reply[200];
    int length = int(sizeof reply);
    const int32_t r = zei_.GetResponse(device_, reply, &length, 1);
    if (r == ZEI_ERR_CRC) return SEND_SPOILED;
    if (r != 0) return SEND_NO_ANSWER;
    // A shared-RAM write's answer: the device's status after the 9-byte header.
    constexpr int STATUS_AT = 9;
    // Both status bytes, at 9 and 10, must be there, so an answer under 11 bytes counts as
    // spoiled.
    if (length < STATUS_AT + 2) return SEND_SPOILED;
    return (reply[STATUS_AT] | reply[STATUS_AT + 1]) == 0 ? SEND_ANSWERED : SEND_FAILED;
}

int CZeiLink::ReadModuleList(uint16_t* addresses) {
    lastBaseDefResult_ = 0;
    if (device_ == nullptr) return 0;
    uint8_t buffer[ZEI_BASE_DEF_SIZE] = {ZEI_BASE_DEF_EXTENDED, 0x00};
    uint16_t length = ZEI_BASE_DEF_SIZE;
    if ((lastBaseDefResult_ = zei_.ReadBaseDef(device_, buffer, &length)) != 0) {
        ui_.MessageBox(ownerWindow, "Error reading base definition.", CAPTION_ERROR, MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }
    const size_t walked = std::min<size_t>(length, ZEI_BASE_DEF_SIZE);
    return ParseBaseDefinition(buffer, walked, basePlatform, addresses, MODULE_LIST_MAX);
}

void CZeiLink::GetAddressText(std::string& text) {
    text = device_ != nullptr ? NodeAddressText(*device_) : std::string();
}

void CZeiLink::GetDeviceTypeName(std::string& text) {
    if (device_ == nullptr)
        text.clear();
    else
        DeviceTypeName(definition_, text);
}
