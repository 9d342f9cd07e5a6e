// Fuzz target: the simulator's request decoder, as the plant sees datagrams from any program on
// the host: the packet split (magic, sequence, CRC, length, addressed-broadcast extension), the
// keyed descrambling, and a device of the demo plant handling the payload, with its modules'
// command protocol running between requests. Input: device u8, then packets, each
// `ms u8, flags u8, length u16, bytes`; flags bit 0 makes magic, CRC and length fit, bit 1
// scrambles the packet with the device's key. Every reply must fit the simulator's reply buffer.
#include <algorithm>
#include <memory>
#include <vector>

#include "FuzzCheck.h"
#include "ZeiPacket.h"
#include "talvo/sim/Scenario.h"
#include "talvo/sim/ZeiDevice.h"

using namespace talvo::sim;

namespace {
constexpr size_t SIM_REPLY_BUFFER = 1600; // the simulator's reply datagram buffer
constexpr size_t SIM_MAX_REQUEST = 1600;  // larger datagrams are dropped before decoding
const char* const KEY = "simkey";
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    static const SScenario plant = DemoPlant();
    SDeviceSpec desc = plant.devices[in.U8() % plant.devices.size()];
    desc.scrambleKey = KEY;
    desc.faults = SDeviceFaults{};
    uint64_t nowUs = 1000000;
    CZeiDevice device(desc, nowUs);

    std::vector<SReply> replies;
    while (in.Left() >= 4) {
        nowUs += uint64_t(in.U8()) * 1000;
        const uint8_t flags = in.U8();
        const uint8_t* bytes = nullptr;
        const size_t n = in.Take(std::min<size_t>(in.U16(), SIM_MAX_REQUEST), &bytes);
        std::vector<uint8_t> packet(bytes, bytes + n);
        if ((flags & 1) && packet.size() >= zei::ZEI_HEADER_SIZE) {
            const bool ext =
                packet.size() >= zei::ZEI_EXT_HEADER_SIZE && packet[zei::ZEI_HEADER_SIZE] == zei::ZEI_EXT_MARK;
            zei::ZeiFinishRequest(packet.data(), packet.size(), packet[2], ext ? desc.mac.data() : nullptr);
        }
        if (flags & 2) zei::ZEIScramble(packet.data(), packet.size(), KEY, 6);

        device.Tick(nowUs);
        // As the simulator's front end decodes a datagram.
        zei::ZeiRequestView view;
        if (!zei::ZeiParseRequest(packet.data(), packet.size(), view) || !view.magicOk) continue;
        std::vector<uint8_t> plain;
        if (!view.crcOk || !view.lengthOk) {
            plain = packet;
            zei::ZEIUnscramble(plain.data(), plain.size(), KEY, 6);
            if (!zei::ZeiParseRequest(plain.data(), plain.size(), view) || !view.magicOk || !view.crcOk ||
                !view.lengthOk)
                continue;
        }
        FUZZ_CHECK(view.payloadLength <= packet.size());
        if (view.payloadLength == 0) continue;
        if (view.extension && !std::equal(desc.mac.begin(), desc.mac.end(), view.nodeAddress)) continue;
        const uint8_t fn = view.payload[0];
        if (fn == zei::ZEI_FN_QUERY || fn == zei::ZEI_FN_QUERY_DATA) continue; // answered by the front end
        // The payload in a buffer of its own size, so the device cannot read past it.
        std::vector<uint8_t> payload(view.payload, view.payload + view.payloadLength);
        replies.clear();
        device.Handle(payload.data(), payload.size(), replies, nowUs);
        for (const SReply& r : replies) {
            uint8_t out[SIM_REPLY_BUFFER];
            const size_t built = zei::ZeiBuildReply(out, sizeof out, view.sequence, r.payload.data(), r.payload.size());
            FUZZ_CHECK(built == r.payload.size() + zei::ZEI_HEADER_SIZE);
        }
    }
    device.Tick(nowUs + 5000000);
    return 0;
}
