#pragma once
// The calls the ZEI reply target makes, shared with the seed maker (which runs the same calls
// against a simulated device to record realistic reply scripts).
#include <cstdint>

struct ZeiFuzzCall {
    uint8_t op = 0;
    uint8_t options = 0;  // bit 0 addressed broadcast, 1 'P' packets, 2 RMX tunnel, 3 keyed
                          // scrambling, 4-5 re-sends, 6 no-wait I/O
    uint16_t p1 = 0;      // a length or capacity
    uint16_t p2 = 0;      // a type, address or flag
};

// The number of operations (op is taken modulo this).
int ZeiFuzzOpCount();
// Opens a transport and device on the in-memory transport, makes the call, checks what it
// handed back and closes everything again.
void RunZeiFuzzCall(const ZeiFuzzCall& call);
