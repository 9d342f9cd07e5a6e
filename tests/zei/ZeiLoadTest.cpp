// The shared library loads with a plain dlopen, resolves completely and
// exports the whole ZEI API.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>

TEST(ZeiLoad, PlainDlopenFindsEveryExport) {
    void* lib = dlopen(ZEI_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    const char* names[] = {"ZEIOpen",
                           "ZEIClose",
                           "ZEIOpenTransport",
                           "ZEICloseTransport",
                           "ZEIOpenDevice",
                           "ZEICloseDevice",
                           "ZEISetQueryTimeout",
                           "ZEIGetQueryTimeout",
                           "ZEISetAsyncHandler",
                           "ZEIGetAsyncHandler",
                           "ZEISetTraceHandler",
                           "ZEIGetTraceHandler",
                           "ZEIResultText",
                           "ZEIGetResponse",
                           "ZEIQueryDevices",
                           "ZEIQueryDeviceData",
                           "ZEIReadVersionInfo",
                           "ZEIReadSupportInfo",
                           "ZEIReadDeviceDef",
                           "ZEIReadBaseDef",
                           "ZEIInitBaseDef",
                           "ZEIRescanBase",
                           "ZEIWriteBaseDef",
                           "ZEIReadSetupData",
                           "ZEIWriteSetupData",
                           "ZEIDeleteSetupData",
                           "ZEIEnumSetupData",
                           "ZEIReadSharedRAM",
                           "ZEIWriteSharedRAM",
                           "ZEIReadMemory",
                           "ZEIWriteMemory",
                           "ZEIAccessMemory",
                           "ZEIENumMemory",
                           "ZEIReadIO",
                           "ZEIWriteIO",
                           "ZEIWriteIONoRead",
                           "ZEIPetDevice",
                           "ZEIReadEthernetStats",
                           "ZEIReadModuleStatus",
                           "ZEICCMRequest",
                           "ZEIKSEQRequest",
                           "ZEIWriteComm",
                           "ZEIReadComm",
                           "ZEIGetRXAvailable",
                           "ZEIFlushRXQueue",
                           "ZEISetupSerialPort",
                           "ZEIGetTXLeft",
                           "ZEIReadSerialPortSetup",
                           "ZEIAccessComm",
                           "ZEIWriteCommEx",
                           "ZEIReadCommEx",
                           "ZEIGetRXAvailableEx",
                           "ZEIFlushRXQueueEx",
                           "ZEISetupSerialPortEx",
                           "ZEIGetTXLeftEx",
                           "ZEIReadSerialPortSetupEx",
                           "ZEIFlushTXQueueEx",
                           "ZEIWriteRMXData",
                           "ZEIReadRMXData",
                           "ZEIDoRMXCommand",
                           "ZEIDoRMXCommandEx",
                           "XCPUSetOSLoad",
                           "XCPUReboot",
                           "XCPURunProgram",
                           "ZEIWriteSnapnetPgmSpace"};
    for (const char* n : names) EXPECT_NE(dlsym(lib, n), nullptr) << n;
    // Internals stay hidden.
    EXPECT_EQ(dlsym(lib, "_ZN3zei8ZEICrc16EPKhm"), nullptr);
    auto open = reinterpret_cast<int32_t (*)(uint16_t)>(dlsym(lib, "ZEIOpen"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open(3), 0);
    EXPECT_EQ(open(2), 0x8001);
    dlclose(lib);
}
