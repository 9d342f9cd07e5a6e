// Writes the seed corpus of the ipc fuzz target: one valid input per decoder and message kind,
// made with the real encoders, into <dir>/ipc/seed-*.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ipc/IPCWire.h"
#include "link/CommServerLink.h"
#include "messages/CommMessages.h"

namespace {

// Set once by main, which also creates the directory, before the first Write; Write itself makes
// no directories.
std::filesystem::path g_dir;

// The selector goes in front of the encoded bytes as byte 0. Main uses 0 for frames, 1 for packed
// messages, 2 to 4 for bare blocks, 5 for the string response and 6 for responses applied to a
// request.
void Write(const std::string& name, uint8_t selector, const std::vector<uint8_t>& bytes) {
    std::ofstream out(g_dir / ("seed-" + name), std::ios::binary);
    out.put(char(selector));
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Takes a non-const reference, so a caller needs a named object; a temporary does not bind.
template <class T>
std::vector<uint8_t> Store(T& block) {
    std::vector<uint8_t> out;
    CArkive ar(out);
    block.Cerealize(ar);
    return out;
}

// Fills data with exactly count bytes, 1, 2, 3 and so on, so count and the data length agree: a
// count of 3 gives 1, 2, 3.
CRequestBlock Block(uint16_t kind, uint8_t count) {
    CRequestBlock b;
    b.requestKind = kind;
    b.address = 0x12;
    b.base = 1;
    b.slot = 4;
    b.count = count;
    for (uint8_t i = 0; i < count; ++i) b.data.push_back(uint8_t(i + 1));
    return b;
}

// Makes a list of one item. The element count and the byte size are set independently, as in 44
// elements over 100 bytes. Size must not be zero, because the one nonzero byte is placed at 25 %
// size: index 25 for both 64 and 100.
CMemoryList List(uint32_t address, uint16_t elements, size_t size) {
    CMemoryList list;
    CMemoryItem item;
    item.address = address;
    item.elementCount = elements;
    item.data.assign(size, 0);
    item.data[25 % size] = 0x1A;
    list.items.push_back(item);
    return list;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds_ipc CORPUS_DIR\n");
        return 2;
    }
    g_dir = std::filesystem::path(argv[1]) / "ipc";
    std::filesystem::create_directories(g_dir);

    IPCFrame frame;
    frame.type = IPC_FRAME_REPLY;
    frame.sequence = 7;
    frame.value = 0x3000100;
    frame.body = {1, 0, 0, 0};
    std::vector<uint8_t> packet;
    IPCEncodeFrame(frame, packet);
    Write("frame-reply", 0, packet);
    // Only type and body change here; the sequence and value set for the reply frame are kept.
    frame.type = IPC_FRAME_HELLO;
    frame.body = {1, 0, 0, 0, 0x10, 0x20, 0, 0};
    IPCEncodeFrame(frame, packet);
    Write("frame-hello", 0, packet);

    IPCSimpleMessage select(COMM_MSG_SELECT_LINK, 2, 0);
    Write("msg-1", 1, select.Pack());
    IPCSimpleMessage property(COMM_MSG_PROPERTY, 3, COMM_PROPERTY_FAMILY);
    Write("msg-28", 1, property.Pack());
    CMemoryReadMsg memory;
    memory.linkId = 3;
    memory.listHandle = 9;
    memory.list = List(270, 44, 100);
    Write("msg-21", 1, memory.Pack());
    CMemoryDataMsg memoryData;
    memoryData.list = List(268, 64, 64);
    Write("msg-22", 1, memoryData.Pack());
    CModuleRequestMsg request;
    request.linkId = 3;
    request.waitFlag = 1;
    request.block = Block(COMM_REQ_WRITE, 3);
    Write("msg-35", 1, request.Pack());
    CModuleResultMsg result;
    result.block = Block(COMM_REQ_READ, 4);
    Write("msg-36", 1, result.Pack());
    CRegisterMsg reg;
    reg.linkId = 3;
    reg.requestHandle = 5;
    reg.block = Block(COMM_REQ_READ, 1);
    reg.block.rateCode = 5;
    Write("msg-37", 1, reg.Pack());
    CPeriodicDataMsg periodic;
    periodic.requestHandle = 5;
    periodic.noticeType = COMM_NOTICE_NEW_DATA;
    periodic.block = Block(COMM_REQ_READ, 46);
    Write("msg-39", 1, periodic.Pack());
    CMemoryNoticeMsg notice;
    notice.listHandle = 9;
    notice.noticeType = 1;
    notice.list = List(270, 8, 100);
    Write("msg-26", 1, notice.Pack());

    // These three are stored bare, with no message around them, so each has a selector of its own.
    CRequestBlock block = Block(COMM_REQ_READ, 64);
    Write("block-request", 2, Store(block));
    CMemoryList list = List(270, 8, 100);
    Write("block-list", 3, Store(list));
    // The item is copied out of the temporary list, so it remains valid after that list is gone.
    CMemoryItem item = List(268, 64, 64).items[0];
    Write("block-item", 4, Store(item));
    IPCGetStringResp name(COMM_MSG_LINK_NAME);
    name.text = "Press line";
    Write("string", 5, name.Pack());

    // Responses applied to a read of 4 bytes at 0x12 in base 1, slot 4: exact, oversized, failed.
    const std::vector<uint8_t> requestHead = {0, 1, 4, 0x12, 0, 4};
    CRequestBlock exact = Block(COMM_REQ_READ, 4);
    std::vector<uint8_t> bytes = requestHead;
    for (uint8_t b : Store(exact)) bytes.push_back(b);
    Write("apply-exact", 6, bytes);
    CRequestBlock longer = exact;
    // Growing the data leaves count at 4: the block now holds 1, 2, 3, 4 and eight bytes of 0xEE,
    // more than was asked for.
    longer.data.resize(12, 0xEE);
    // Each case starts again from the six request bytes, otherwise the previous response would
    // remain in front of this one.
    bytes = requestHead;
    for (uint8_t b : Store(longer)) bytes.push_back(b);
    Write("apply-oversized", 6, bytes);
    // Copied from the exact response, so this one has a nonzero result code and still carries its
    // four data bytes.
    CRequestBlock failed = exact;
    failed.resultCode = 0x102;
    bytes = requestHead;
    for (uint8_t b : Store(failed)) bytes.push_back(b);
    Write("apply-failed", 6, bytes);
    return 0;
}
