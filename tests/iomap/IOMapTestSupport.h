#pragma once
// Small builders for the IO configurations the I/O map tests use.
#include <memory>

#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Scaling.h"

inline constexpr int32_t OCT2000 = 02000, OCT3000 = 03000;

inline std::unique_ptr<CInputFunction> MakeCounter(bool capture, bool quad = false) {
    std::unique_ptr<CCounter> counter = quad ? std::make_unique<CQuadCounter>() : std::make_unique<CCounter>();
    counter->captureInput = capture ? TERMINAL_D : 0;
    return counter;
}

inline std::unique_ptr<CInputFunction> MakeTimer(bool dual, bool freeRun) {
    std::unique_ptr<CEdgeTimer> timer = dual ? std::make_unique<CDualEdgeTimer>() : std::make_unique<CEdgeTimer>();
    timer->freeRun = freeRun ? 1 : 0;
    return timer;
}

// The unscaled counter with capture on Ch2/Fn1 used throughout.
inline void PutCaptureCounterOnCh2Fn1(CIOConfigBlock& io) { io.SetFunction(2, MakeCounter(true)); }
