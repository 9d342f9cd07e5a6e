// TalvoModule.h - one simulated module in a base slot. A TALVO module has its
// 256-byte shared RAM with the command byte at address 1, the Program/Run/Boot
// modes, the stored configuration image, the information blocks, the firmware
// download of the booter and a scan loop that keeps the status block current
// from simulated input signals. Any other module is 256 bytes of plain RAM.
//
// Not thread-safe by itself: the simulator calls it under its plant lock, and
// tests reach it through CSimulator::WithModule.
#ifndef TALVO_SIM_TALVOMODULE_H
#define TALVO_SIM_TALVOMODULE_H

#include <array>
#include <cstdint>
#include <vector>

#include "talvo/sim/ConfigBlocks.h"
#include "talvo/sim/Scenario.h"

namespace talvo::sim {

// Shared-RAM map.
constexpr uint16_t SR_MODE = 0;
constexpr uint16_t SR_COMMAND = 1;
constexpr uint16_t SR_TRANSFER_SUPPORT = 3;
constexpr uint16_t SR_SCAN_TIME = 6;
constexpr uint16_t SR_MAX_SCAN_TIME = 8;
constexpr uint16_t SR_STATUS = 10; // 46-byte status block
constexpr uint16_t SR_STATUS_SIZE = 46;
constexpr uint16_t SR_BOOTER_VERSION = 17; // also where old-booter records start
constexpr uint16_t SR_OUTPUT = 64;         // 48-byte output block
constexpr uint16_t SR_OUTPUT_SIZE = 48;
constexpr uint16_t SR_BOOTER_VERSION_2 = 123; // also where new-booter records start
constexpr uint16_t SR_BLOCK_INDEX = 124;
constexpr uint16_t SR_WINDOW = 128; // 128-byte data window
constexpr uint16_t SR_SIZE = 256;

// Command codes (written to address 1).
constexpr uint8_t CMD_GOTO_PROGRAM = 1;
constexpr uint8_t CMD_GOTO_RUN = 2;
constexpr uint8_t CMD_ENTER_BOOT = 3;
constexpr uint8_t CMD_CONFIG_WRITE_FIRST = 4;
constexpr uint8_t CMD_CONFIG_READ_FIRST = 5;
constexpr uint8_t CMD_CONFIG_WRITE_END = 6;
constexpr uint8_t CMD_ERASE_OS = 8;
constexpr uint8_t CMD_OS_CHUNK = 9;
constexpr uint8_t CMD_VALIDATE_OS = 11;
constexpr uint8_t CMD_READ_INFO = 17;
constexpr uint8_t CMD_FINISH_OS_UPDATE = 19;
constexpr uint8_t CMD_CONFIG_WRITE_NEXT = 20;
constexpr uint8_t CMD_CONFIG_READ_NEXT = 21;
constexpr uint8_t CMD_READ_BOOTER_VERSION = 22;
constexpr uint8_t CMD_READ_HW_INFO = 23;
constexpr uint8_t CMD_SET_OUTPUT_READS = 24;
constexpr uint8_t CMD_QUERY_OUTPUT_READS = 25;
constexpr uint8_t CMD_DO_TEST = 26;
constexpr uint8_t CMD_DONE = 0;
constexpr uint8_t CMD_FAILED = 0xFF;

// Firmware records: booters newer than 0.9.2 take 128 data bytes at 123,
// older ones 234 data bytes at 17.
constexpr uint32_t BOOTER_NEW_RECORDS = 0x00090003;
constexpr size_t OS_CHUNK_NEW = 128;
constexpr size_t OS_CHUNK_OLD = 234;
constexpr size_t OS_IMAGE_MAX = 1024 * 1024; // largest image a module takes

// Status words of shared-RAM requests (device side).
constexpr uint16_t SR_STATUS_OK = 0;
constexpr uint16_t SR_STATUS_NO_MODULE = 0x0002;
constexpr uint16_t SR_STATUS_RANGE = 0x0003;

class CTalvoModule {
public:
    CTalvoModule(const SModuleSpec& desc, uint8_t platform, bool ioController, uint64_t nowUs);

    bool IsTalvo() const { return spec_.kind == SModuleSpec::Kind::Talvo; }
    int Slot() const { return spec_.slot; }
    const std::vector<uint8_t>& EntryData() const { return entry_; }

    // Wire access to the first address space; returns a shared-RAM status word.
    uint16_t Read(uint16_t address, uint16_t length, uint8_t* out) const;
    uint16_t Write(uint16_t address, const uint8_t* data, uint16_t length, uint64_t nowUs);

    // Advances commands, mode changes and the scan loop to nowUs.
    void Tick(uint64_t nowUs);

    // ---- inspection and control for tests -------------------------------
    const std::array<uint8_t, SR_SIZE>& SharedRam() const { return sram_; }
    uint8_t Mode() const { return mode_; }
    void SetMode(uint8_t mode);
    SVersion OsVersion() const { return os_; }
    SVersion BooterVersion() const { return spec_.booterVersion; }
    const std::array<uint8_t, 16384>& StoredImage() const { return stored_; }
    void SetStoredImage(const std::array<uint8_t, 16384>& image);
    const std::vector<uint8_t>& DownloadedImage() const { return download_; }
    uint32_t DownloadedLength() const { return downloadEnd_; }
    bool OsErased() const { return erased_; }
    SModuleFaults& Faults() { return spec_.faults; }
    SModuleTiming& Timing() { return spec_.timing; }
    void SetSignals(const std::vector<SSignalSpec>& signals);
    // Adds rising edges (each followed by its falling edge) on one terminal.
    void InjectPulses(int channel, int terminal, uint32_t count);
    // Adds quadrature edges on A/B of a channel (4 per cycle; negative = reverse).
    void InjectQuadEdges(int channel, int64_t edges);
    int32_t SlotValue(int slot, int which) const; // D1 (0) or D2 (1) of a function slot
    // A pulse output's pulses since the plant started, and its position (the direction applied).
    uint64_t PulsesEmitted(int output) const;
    int64_t PulsePosition(int output) const;
    bool MoveRunning(int output) const; // a profile loaded with Load Table is being run
    uint32_t CommandsExecuted() const { return commandsExecuted_; }
    bool OutputReadsEnabled() const { return outputReads_; }

    // The four input data words the base controller's I/O image carries.
    void AppendIoImage(std::vector<uint8_t>& out) const;

private:
    struct SChannelEdges {
        std::array<int64_t, 4> rise{};
        std::array<int64_t, 4> fall{};
        int64_t quadA = 0; // signed A edges (direction applied)
        int64_t quadB = 0;
        int64_t quadARise = 0;
    };
    struct SSlotState {
        int64_t count = 0;
        int64_t captured = 0;
        uint8_t status = 0;
        uint64_t pulseUntilUs = 0;
        uint64_t lastStartUs = 0;
        int64_t lastTimeUs = 0;
        bool timing = false;
        uint32_t d1 = 0, d2 = 0; // the double words handed to the PLC (scaled where configured)
        // Rate and interval scalings: counts over the calculation interval.
        int64_t windowCount = 0;
        uint64_t windowStartUs = 0;
        double scaled = 0;
    };
    struct SOutputState {
        uint8_t status = 0;
        uint8_t lastControl = 0;
        uint8_t command = 0;
        bool on = false;
        // Preset mode: the table the output works through as the count reaches its entries.
        std::vector<SPresetEntry> table;
        bool tableLoaded = false;
        size_t next = 0;
        int64_t lastCount = 0;
        bool presetOn = false;
        uint64_t timedUntilUs = 0; // a pulse on/off of an entry ends here
        // Pulse output: the steps of the move under way.
        std::vector<SPulseStep> steps;
        size_t step = 0;
        double stepUs = 0;
        uint32_t stepEmitted = 0;
        bool running = false;
        double velocityPulses = 0; // velocity mode: pulses due, fraction kept
        // Level mode ("Update Level", or the configuration's default level command).
        bool levelMode = false;
        uint8_t levelFunction = 0;  // bit 0: switch off instead of on; bit 7: below instead of above
        uint16_t levelDeadband = 0; // tenths of a percent of the level
        uint32_t levelBits = 0;     // the level in the scaling's output format
        bool levelReached = false;
        uint64_t emitted = 0;
        int64_t position = 0;
    };
    struct SEvent {
        uint64_t dueUs;
        enum class Kind { FinishCommand, EnterBoot, Restart } kind;
    };

    void StartCommand(uint8_t command, uint64_t nowUs);
    uint8_t Execute(uint8_t command, uint64_t nowUs);
    uint8_t ExecuteBoot(uint8_t command);
    uint8_t ExecuteProgramRun(uint8_t command, uint64_t nowUs);
    bool Refused(uint8_t command) const;
    void PutVersion(uint16_t address, const SVersion& v);
    void FillInfoBlock();
    uint8_t RunSelfTest();
    uint16_t RecordAddress() const;
    size_t RecordChunkMax() const;
    void Scan(uint64_t nowUs);
    void GatherEdges(uint64_t fromUs, uint64_t toUs, std::array<SChannelEdges, 2>& edges,
                     std::array<uint8_t, 2>& levels) const;
    void RunFunctions(uint64_t nowUs, uint64_t elapsedUs, const std::array<SChannelEdges, 2>& edges,
                      const std::array<uint8_t, 2>& levels);
    void RunOutputs(uint64_t nowUs, uint64_t elapsedUs, const std::array<SChannelEdges, 2>& edges);
    void ScaleSlot(int slot, uint64_t nowUs);
    bool PresetCommand(int output, uint8_t code);
    void RunPresets(int output, uint64_t nowUs);
    uint32_t AdvanceMove(SOutputState& out, uint64_t elapsedUs, const std::array<bool, 3>& limitRose);
    bool LimitInputs(int output, std::array<int, 3>& terminals) const;
    void FeedOutputSignals(int output, uint32_t pulses);
    void ApplyDefaultOutputs();
    bool RunLevel(int output);
    void WriteStatusBlock(const std::array<uint8_t, 2>& levels);
    void ApplyStuckBits(uint16_t address);

    SModuleSpec spec_;
    uint8_t platform_;
    bool ioController_;
    std::vector<uint8_t> entry_;
    std::array<uint8_t, SR_SIZE> sram_{};
    uint8_t mode_ = MODE_PROGRAM;
    SVersion os_;
    std::array<uint8_t, 16384> stored_{};
    std::array<uint8_t, 16384> pending_{};
    bool writing_ = false;
    size_t nextWritePiece_ = 0;
    size_t nextReadPiece_ = 0;
    bool outputReads_ = true;
    // Firmware download.
    bool erased_ = false;
    bool validated_ = false;
    SVersion newOs_;
    std::vector<uint8_t> download_;
    uint32_t downloadEnd_ = 0;
    // Command handshake and timed mode changes.
    uint8_t pendingCommand_ = 0;
    std::vector<SEvent> events_;
    uint32_t commandsExecuted_ = 0;
    // Scan loop.
    uint64_t startUs_;
    uint64_t lastScanUs_;
    uint32_t scanCount_ = 0;
    uint16_t scanTime_ = 0;
    uint16_t maxScanTime_ = 0;
    std::array<SChannelEdges, 2> injected_{};
    std::array<SSlotState, 4> slots_{};
    std::array<SOutputState, 4> outputs_{};
    std::array<uint8_t, 4> functionType_{};
    std::array<uint16_t, 4> functionMode_{};
    std::array<int32_t, 4> resetValue_{};
    std::array<uint8_t, 4> functionByte2_{};
    std::array<int32_t, 4> outWidthMs_{};
    std::array<uint8_t, 4> outputType_{};
    std::array<SIoOutput, 4> outputDefault_{};
    std::array<SIoScaling, 4> scaling_{};
    void LoadIoConfig();
};

} // namespace talvo::sim

#endif
