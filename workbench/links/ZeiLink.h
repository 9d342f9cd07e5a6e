#pragma once
// What the Ethernet and the serial ZEI link share: the transport and device records, the shared-RAM
// access through the ZEI library, the installed modules from the base definition, and the device's
// definition and type name. The polling timers run on the link's event loop (CSharedRamLink).
#include <memory>
#include <string>

#include "links/SharedRamLink.h"
#include "links/ZeiApi.h"
#include "platform/UiHost.h"

// The result of a module access while no device is open: nothing reaches the library.
inline constexpr int ZEI_LINK_NO_DEVICE = ZEI_ERR_NO_DEVICE;

class CZeiLink : public CSharedRamLink {
public:
    // Stops the pollings, closes and frees the device when the link owns it, closes the transport
    // and the library.
    ~CZeiLink() override;

    int IsDeviceOpen() override { return device_ != nullptr ? 1 : 0; }
    // The TALVO modules of the device's bases, from its extended base definition. With no device
    // open: 0 without a message.
    int ReadModuleList(uint16_t* addresses) override;
    // The result of the last ReadModuleList's base definition read (0 also with no device open).
    int32_t LastBaseDefResult() const { return lastBaseDefResult_; }
    void GetAddressLabel(std::string& text) override { text = "Module Address"; }
    // The device's Ethernet address; empty with no device open.
    void GetAddressText(std::string& text) override;
    // The type name of the device definition; empty with no device open.
    void GetDeviceTypeName(std::string& text) override;

    // The device record's re-send statistics.
    uint32_t ResendCount() const override { return device_ != nullptr ? device_->retryCount : 0; }
    // Three times the device's reply wait: an answer later than that is taken as lost.
    uint32_t LateAnswerMs() const override { return device_ != nullptr ? 3u * device_->timeout : 0; }

    const ZEITransportRec& Transport() const { return transport_; }
    // The open device, or null.
    ZEIDeviceRec* Device() const { return device_; }
    // The 42-byte device definition read when the device was opened.
    const uint8_t* DeviceDefinition() const { return definition_; }
    // 1 when the link opened the device itself and closes it; 0 while it is the host's.
    int32_t OwnsDevice() const { return ownsDevice_; }

protected:
    // `hostDevice` is a device the host has already opened (or null); it stays the host's.
    CZeiLink(CEventLoop& loop, IUiHost& ui, IZeiApi& zei, uint16_t kind, uint16_t protocol, ZEIDeviceRec* hostDevice);

    int RawWrite(uint16_t address, uint8_t count, const uint8_t* data) override;
    int RawRead(uint16_t address, uint8_t count, uint8_t* data) override;
    // One request without the library's re-sends (a device reached through an RMX module is
    // written as usual: its requests are several).
    ESendOutcome RawWriteOnce(uint16_t address, uint8_t count, const uint8_t* data, int& rc) override;
    ESendOutcome LateAnswer() override;

    // Lets go of the current device (closing and freeing it when owned); from then on the link
    // owns the devices it opens.
    void ReleaseDevice();
    // Opens `record` on the transport; on success it becomes the link's device and its definition
    // is read. On failure no device is open. Returns IsDeviceOpen().
    int OpenOwnDevice(std::unique_ptr<ZEIDeviceRec> record, const struct SDeviceOpening& opening);

    IUiHost& ui_;
    IZeiApi& zei_;
    ZEITransportRec transport_{};

private:
    void ReadDefinition();

    ZEIDeviceRec* device_ = nullptr;
    uint8_t definition_[ZEI_DEVICE_DEF_SIZE] = {};
    int32_t ownsDevice_ = 1;
    int32_t lastBaseDefResult_ = 0;
    std::unique_ptr<ZEIDeviceRec> ownedDevice_;
};
