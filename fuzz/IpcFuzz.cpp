// Fuzz target: every decoder of IPC bytes from the comm server. The first byte picks the decoder:
//   0 a frame of the transport          1 any message of the protocol (by its id)
//   2 a request block                   3 a memory list              4 a memory item
//   5 a string response                 6 a response block applied to a link's request
// Whatever decodes must encode back to exactly the same bytes (no field is lost or invented), and
// a response block never stores more than the request's count into the request's buffer.
#include <cstring>
#include <vector>

#include "FuzzCheck.h"
#include "ipc/IPCWire.h"
#include "link/CommServerLink.h"
#include "messages/CommMessages.h"

namespace {

template <class TBlock>
void RoundTripBlock(const uint8_t* data, size_t size) {
    TBlock block;
    CArkive in(data, size);
    block.Cerealize(in);
    if (!in.AtEnd()) return;
    std::vector<uint8_t> out;
    CArkive ar(out);
    block.Cerealize(ar);
    FUZZ_CHECK(out.size() == size && std::memcmp(out.data(), data, size) == 0);
}

void ApplyToRequest(CFuzzInput& input) {
    CModuleRequest request;
    request.kind = (input.U8() & 1) ? COMM_REQ_WRITE : COMM_REQ_READ;
    request.base = input.U8();
    request.slot = input.U8();
    request.address = input.U16();
    request.count = input.U8();
    // The buffer holds count bytes and a guard after them that must stay untouched.
    std::vector<uint8_t> buffer(size_t(request.count) + 16, 0xA5);
    request.data = buffer.data();
    CRequestBlock block;
    CArkive in(input.Rest(), input.Left());
    block.Cerealize(in);
    if (in.Failed()) return;
    const int rc = CCommServerLink::ApplyResponse(request, block);
    for (size_t i = request.count; i < buffer.size(); ++i) FUZZ_CHECK(buffer[i] == 0xA5);
    if (rc == 0) {
        FUZZ_CHECK(block.resultCode == 0);
        if (request.kind == COMM_REQ_READ) {
            FUZZ_CHECK(block.data.size() == request.count);
            FUZZ_CHECK(request.count == 0 || std::memcmp(buffer.data(), block.data.data(), request.count) == 0);
        }
    } else if (block.data.size() != request.count && request.kind == COMM_REQ_READ) {
        for (size_t i = 0; i < request.count; ++i) FUZZ_CHECK(buffer[i] == 0xA5);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0] % 7;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    switch (selector) {
    case 0: {
        IPCFrame frame;
        if (!IPCDecodeFrame(rest, n, frame)) break;
        FUZZ_CHECK(frame.body.size() <= IPC_MAX_BODY);
        std::vector<uint8_t> packet;
        FUZZ_CHECK(IPCEncodeFrame(frame, packet));
        FUZZ_CHECK(packet.size() == n && std::memcmp(packet.data(), rest, n) == 0);
        break;
    }
    case 1: {
        std::unique_ptr<IPCMessage> m = UnpackCommMessage(rest, n);
        if (!m) break;
        const std::vector<uint8_t> again = m->Pack();
        FUZZ_CHECK(again.size() == n && std::memcmp(again.data(), rest, n) == 0);
        break;
    }
    case 2: RoundTripBlock<CRequestBlock>(rest, n); break;
    case 3: RoundTripBlock<CMemoryList>(rest, n); break;
    case 4: RoundTripBlock<CMemoryItem>(rest, n); break;
    case 5: {
        IPCGetStringResp text(COMM_MSG_LINK_NAME);
        if (!text.Unpack(rest, n)) break;
        FUZZ_CHECK(text.text.size() <= IPC_MAX_STRING);
        const std::vector<uint8_t> again = text.Pack();
        FUZZ_CHECK(again.size() == n && std::memcmp(again.data(), rest, n) == 0);
        break;
    }
    default: {
        CFuzzInput input(rest, n);
        ApplyToRequest(input);
        break;
    }
    }
    return 0;
}
