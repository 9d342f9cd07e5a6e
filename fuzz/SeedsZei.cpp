// Seed maker for the ZEI reply and simulator request targets: runs every call of the ZEI reply
// target against a device of the demo plant (through the in-memory transport) and keeps what
// went over the wire: the replies as a zei_reply seed, the requests as a sim_request seed.
// Run by hand (scripts/fuzz seeds); the seeds are committed.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZeiInternal.h"
#include "ZeiMemoryTransport.h"
#include "ZeiReplyOps.h"
#include "talvo/sim/Scenario.h"
#include "talvo/sim/ZeiDevice.h"

namespace fs = std::filesystem;
using namespace talvo::sim;

static void Write(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Each pass builds a fresh device, installs it as the transport's peer, sets the sequence number,
// runs one call and then saves both directions of the traffic. The peer and the sequence number
// must be in place before the call runs.
int main(int argc, char** argv) {
    const fs::path corpus = argc > 1 ? argv[1] : "fuzz/corpus";
    const SScenario plant = DemoPlant();
    const char* key = "fuzzkey";
    struct Variant {
        uint8_t options;
        uint16_t p1, p2;
    };
    // Shared RAM of base 0 slot 1 (a TALVO module on the first device), 128-byte pieces.
    const Variant variants[] = {{0x00, 128, 0x0001}, {0x11, 200, 0x0003}, {0x08, 64, 0x0101}};
    for (size_t k = 0; k < plant.devices.size(); ++k) {
        for (int op = 0; op < ZeiFuzzOpCount(); ++op) {
            for (size_t v = 0; v < std::size(variants); ++v) {
                // The first device runs each operation with all three variants, the other devices
                // only with the first one.
                if (v > 0 && k > 0) continue;
                SDeviceSpec desc = plant.devices[k];
                // The device gets the same key that the peer below unscrambles with; the two must
                // match.
                desc.scrambleKey = key;
                CZeiDevice device(desc, 0);
                // The peer holds device and desc by reference, so it is good only for this pass;
                // the next pass installs its own before it makes a call.
                zeimem::SetPeer([&](const uint8_t* packet, size_t n, std::vector<std::vector<uint8_t>>& replies) {
                    // Unscrambling works in place and the packet is const, hence the copy.
                    std::vector<uint8_t> plain(packet, packet + n);
                    zei::ZeiRequestView view;
                    zei::ZeiParseRequest(plain.data(), plain.size(), view);
                    // The checksum decides whether the request was sent plain: if it fails on the
                    // bytes as they came, they are unscrambled and parsed a second time.
                    if (!view.crcOk) {
                        zei::ZEIUnscramble(plain.data(), plain.size(), key, std::strlen(key));
                        zei::ZeiParseRequest(plain.data(), plain.size(), view);
                    }
                    // A request that fails both ways gets no reply. The length test also guards
                    // the read of payload[0] below.
                    if (!view.crcOk || view.payloadLength == 0) return;
                    // Widened to 64 bits before the multiplication; a clock value of 5 becomes
                    // 5000.
                    const uint64_t nowUs = uint64_t(zeimem::Now()) * 1000;
                    device.Tick(nowUs);
                    uint8_t out[1600];
                    const uint8_t fn = view.payload[0];
                    // Discovery queries are answered here from the device's description and do not
                    // reach Handle.
                    if (fn == zei::ZEI_FN_QUERY || fn == zei::ZEI_FN_QUERY_DATA) {
                        const uint8_t extra[] = {desc.platform, desc.family};
                        const size_t m = zei::ZeiBuildDiscoveryReply(out, sizeof out, view.sequence, desc.mac.data(), 0,
                                                                     extra, sizeof extra);
                        replies.emplace_back(out, out + m);
                        return;
                    }
                    std::vector<SReply> rs;
                    device.Handle(view.payload, view.payloadLength, rs, nowUs);
                    // One request can give several replies, and each is framed with the request's
                    // own sequence number. A build result of 0 adds no reply.
                    for (const SReply& r : rs) {
                        const size_t m =
                            zei::ZeiBuildReply(out, sizeof out, view.sequence, r.payload.data(), r.payload.size());
                        if (m > 0) replies.emplace_back(out, out + m);
                    }
                });
                // Sequence numbers as the serial form of the target uses them, so the replies
                // recorded here also make a serial-line seed.
                zei::ZeiSetNextSequence(ZEI_FUZZ_SERIAL_SEQUENCE);
                ZeiFuzzCall call;
                call.op = uint8_t(op);
                call.options = variants[v].options;
                call.p1 = variants[v].p1;
                call.p2 = variants[v].p2;
                RunZeiFuzzCall(call);
                const std::string name =
                    "seed-d" + std::to_string(k) + "-op" + std::to_string(op) + "-v" + std::to_string(v);
                // Six header bytes, with p1 and p2 low byte first: p1 = 200 is stored as C8 00, p2
                // = 0x0101 as 01 01. The recorded replies follow.
                std::vector<uint8_t> seed = {call.op,          call.options,
                                             uint8_t(call.p1), uint8_t(call.p1 >> 8),
                                             uint8_t(call.p2), uint8_t(call.p2 >> 8)};
                const auto& script = zeimem::Recorded();
                seed.insert(seed.end(), script.begin(), script.end());
                Write(corpus / "zei_reply", name, seed);
                if (v == 0 && k == 0) {
                    // The same replies back to back on a serial line.
                    std::vector<uint8_t> serial(seed.begin(), seed.begin() + 6);
                    // The top bit of the options marks the serial form; the first variant's 0x00
                    // becomes 0x80.
                    serial[1] = uint8_t(call.options | 0x80);
                    // Each record is a flag byte, a length of two bytes, low byte first, and that
                    // many bytes of data. Length bytes 2C 01 mean 300, so the next record starts
                    // 303 bytes further on. The loop ends when fewer than three bytes are left for
                    // a header.
                    for (size_t at = 0; at + 3 <= script.size();) {
                        const uint8_t flags = script[at];
                        const size_t n = size_t(script[at + 1] | (script[at + 2] << 8));
                        // The record headers are dropped and pause records add nothing, but the
                        // position still moves past their data.
                        if (!(flags & zeimem::SCRIPT_PAUSE))
                            serial.insert(serial.end(), script.begin() + long(at + 3),
                                          script.begin() + long(at + 3 + n));
                        at += 3 + n;
                    }
                    Write(corpus / "zei_reply", "seed-serial-op" + std::to_string(op), serial);
                }

                // Byte 0 is the index of the device; each sent packet follows behind the bytes 1
                // and 0 and its length, low byte first.
                std::vector<uint8_t> requests = {uint8_t(k)};
                for (const auto& p : zeimem::Sent()) {
                    // Stops at the first packet that would pass the limit, so the seed keeps an
                    // unbroken run from the start. The packet's four header bytes are not counted:
                    // at 7990 bytes a packet of 10 still goes in and makes 8004.
                    if (requests.size() + p.size() > 8000) break;
                    requests.push_back(1);
                    requests.push_back(0);
                    requests.push_back(uint8_t(p.size()));
                    requests.push_back(uint8_t(p.size() >> 8));
                    requests.insert(requests.end(), p.begin(), p.end());
                }
                // With nothing sent, the seed would be the device index alone, so no file is
                // written.
                if (!zeimem::Sent().empty()) Write(corpus / "sim_request", name, requests);
            }
        }
    }
    return 0;
}
