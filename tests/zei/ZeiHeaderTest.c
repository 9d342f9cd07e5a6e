/* zei.h compiles as plain C, its layout checks included, and links. */
#include "zei.h"

#include <stdio.h>

int main(void) {
    ZEITransportRec t = {0};
    ZEIDeviceRec d = {0};
    ZEIAsyncHandler h = 0;
    ZEITraceHandler th = 0;
    void* context = &t;
    (void)t;
    (void)d;
    if (ZEIOpen(ZEI_API_VERSION) != 0 || ZEIOpen(2) != ZEI_ERR_VERSION) return 1;
    if (ZEIGetAsyncHandler(&h) != 0 || h != 0) return 1;
    if (sizeof(ZEIDeviceRec) != 126) return 1;
    if (ZEISetTraceHandler(0, 0) != 0 || ZEIGetTraceHandler(&th, &context) != 0 || th != 0 || context != 0) return 1;
    if (ZEIResultText(ZEI_ERR_TIMEOUT)[0] == 0) return 1;
    puts("ok");
    return ZEIClose();
}
