#pragma once
// The calls the ZEI reply target makes, shared with the seed maker (which runs the same calls
// against a simulated device to record realistic reply scripts).
#include <cstddef>
#include <cstdint>

struct ZeiFuzzCall {
    uint8_t op = 0;
    uint8_t options = 0; // bit 0 addressed broadcast, 1 'P' packets, 2 RMX tunnel, 3 keyed
                         // scrambling, 4-5 re-sends, 6 no-wait I/O, 7 serial line
    uint16_t p1 = 0;     // a length or capacity
    uint16_t p2 = 0;     // a type, address or flag
};

// The number of operations (op is taken modulo this).
int ZeiFuzzOpCount();
// Opens a transport and device on the in-memory transport, makes the call, checks what it
// handed back and closes everything again. With option bit 7 the device is on a serial line
// instead, whose received bytes are `line` (then the line ends); requests then carry the
// sequence numbers ZEI_FUZZ_SERIAL_SEQUENCE, +1, ...
constexpr uint16_t ZEI_FUZZ_SERIAL_SEQUENCE = 0x1234;
void RunZeiFuzzCall(const ZeiFuzzCall& call, const uint8_t* line = nullptr, size_t lineLength = 0);
