// Fuzz target: Read Module end to end against a module with unknown firmware. The main window's
// ReadModuleConfig (mode and transfer-support bytes, the command handshake, CheckHeader and the
// piece count it gives, Decode, the information block, the output-read state) and the display
// refresh run on a link whose shared RAM answers with the fuzz input; then Write Module sends the
// configuration back. Input: u16 n, then n bytes for the small reads (each read takes one byte
// first: 0xF0 and above fail the read with that code), then the bytes of the 128-byte window reads.
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "core/WorkbenchDlg.h"
#include "links/SharedRamLink.h"
#include "platform/Clock.h"
#include "platform/EventLoop.h"
#include "platform/RecordingUiHost.h"

namespace {

class CFuzzModuleLink final : public CSharedRamLink {
public:
    CFuzzModuleLink(CEventLoop& loop, CFuzzInput control, CFuzzInput window)
        : CSharedRamLink(loop), control_(control), window_(window) {
        isIoController = 0; // the output-read state is asked for too
        basePlatform = 2;
    }
    int SelectDevice() override { return 1; }
    int IsDeviceOpen() override { return 1; }
    int ReadModuleList(uint16_t* addresses) override {
        addresses[0] = 1;
        return 1;
    }
    void GetAddressLabel(std::string& t) override { t = "Address:"; }
    void GetAddressText(std::string& t) override { t = "fuzz"; }
    void GetDeviceTypeName(std::string& t) override { t = "Fuzz PLC"; }

protected:
    int RawWrite(uint16_t, uint8_t count, const uint8_t* data) override {
        FUZZ_CHECK(count == 0 || data != nullptr);
        written_.assign(data, data + count); // every byte the window hands over must be readable
        return 0;
    }
    int RawRead(uint16_t address, uint8_t count, uint8_t* data) override {
        if (address == SR_DATA_WINDOW && count == SR_PIECE_SIZE) {
            for (unsigned i = 0; i < count; ++i) data[i] = window_.U8();
            return 0;
        }
        const uint8_t c = control_.U8();
        if (c >= 0xF0) return 0x8000 | c;
        for (unsigned i = 0; i < count; ++i) data[i] = control_.U8();
        return 0;
    }

private:
    CFuzzInput control_, window_;
    std::vector<uint8_t> written_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    const size_t wanted = in.U16();
    const uint8_t* control = nullptr;
    const size_t n = in.Take(wanted, &control);
    CManualClock clock;
    clock.SetAutoAdvanceUs(1000); // the handshake's busy poll reaches its limit without waiting
    CEventLoop loop(clock);
    CRecordingUiHost ui;
    CFuzzModuleLink link(loop, CFuzzInput(control, n), CFuzzInput(in.Rest(), in.Left()));
    link.moduleAddress = 0x0001;
    CWorkbenchDlg w(&link, ui, loop, "/nonexistent", "fuzz");
    w.ReadModuleConfig();
    const CWorkbenchView& v = w.View();
    FUZZ_CHECK(v.name.size() <= 16 && v.description.size() <= 96);
    // Whatever was read, the store can be encoded and sent back.
    w.WriteModuleConfig();
    FUZZ_CHECK(w.Store().TotalBlocks() <= 255);
    return 0;
}
