#include "config/InputFunction.h"

std::unique_ptr<CInputFunction> CreateInputFunction(const uint8_t* record) {
    (void)record;
    return nullptr; // the concrete functions arrive with their own classes
}
