// Fuzz target: every reply path of the ZEI library (the engine with re-sends, strays and the
// two-phase exchange, discovery, and the data-, status- and counted-reply readers of each
// request), fed from the in-memory transport, and the serial line's framing. Input: operation
// u8, options u8, p1 u16, p2 u16, then the reply script (ZeiMemoryTransport.h), or with option
// bit 7 the bytes the serial line delivers. Caller buffers are sized exactly, so any write
// past what a call was given is caught; lengths and counts handed back must fit them.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "ZeiInternal.h"
#include "ZeiMemoryTransport.h"
#include "ZeiReplyOps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFuzzInput in(data, size);
    ZeiFuzzCall call;
    call.op = in.U8();
    call.options = in.U8();
    call.p1 = in.U16();
    call.p2 = in.U16();
    // The rest is the reply script, or with option bit 7 the bytes of the serial line.
    zeimem::SetScript(in.Rest(), in.Left());
    RunZeiFuzzCall(call, in.Rest(), in.Left());
    return 0;
}
