#include "config/Scaling.h"

std::unique_ptr<CScaling> CreateScaling(const uint8_t* record) {
    (void)record;
    return nullptr; // the concrete scalings arrive with their own classes
}
