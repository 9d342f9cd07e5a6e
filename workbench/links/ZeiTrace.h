#pragma once
// The ZEI protocol trace in words: one line per frame sent or received, with the time (UTC, to
// the microsecond), the direction, the peer's address, what the frame is (the request's function,
// the reply to which request, a stray or a spoiled frame), its sequence number and its bytes in
// hex. `talvo --trace` writes the lines to standard error; the desktop to the file TALVO_TRACE
// names.
#include <cstdint>
#include <functional>
#include <string>

#include "zei.h"

class CZeiTrace {
public:
    using Sink = std::function<void(const std::string& line)>;

    // Lines go to `sink`, each ending in a newline.
    explicit CZeiTrace(Sink sink);
    // Uninstalls itself if it is the library's handler.
    ~CZeiTrace();
    CZeiTrace(const CZeiTrace&) = delete;
    CZeiTrace& operator=(const CZeiTrace&) = delete;

    // Becomes the library's trace handler (replacing any other) / stops being it.
    void Install();
    void Uninstall();

    // The line of one frame; remembers a request's function by its sequence number, so that its
    // reply is named after it.
    std::string Line(const ZEITraceFrame& frame);

private:
    static void OnFrame(const ZEITraceFrame* frame, void* context);

    struct CPending {
        uint16_t sequence = 0;
        int function = -1;
    };
    static constexpr size_t PENDING = 16; // requests remembered for their replies
    Sink sink_;
    CPending pending_[PENDING];
    size_t next_ = 0;
};

// The name of a ZEI request function ("read shared RAM"); empty for an unknown code.
const char* ZeiFunctionName(int function);
// The address area of a trace frame in words: "127.0.0.1:28784", an IPX network and node,
// "COM1"; "another sender" when it is not known.
std::string ZeiTraceAddress(const ZEITraceFrame& frame);
