#pragma once
// A window that records the messages a link sends it (message, wParam), in order; `onMessage`, when
// set, sees each one as it arrives.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/MessageTarget.h"

struct CMessageRecorder : CMessageTarget {
    std::vector<std::pair<uint32_t, WPARAM>> got;
    std::function<void(uint32_t, WPARAM)> onMessage;
    LRESULT OnMessage(uint32_t msg, WPARAM w, LPARAM) override {
        got.emplace_back(msg, w);
        if (onMessage) onMessage(msg, w);
        return 0;
    }
};
