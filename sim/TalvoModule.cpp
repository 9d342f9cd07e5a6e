// TalvoModule.cpp - the simulated TALVO module (and plain modules).
#include "talvo/sim/TalvoModule.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ConfigImage.h"
#include "ZeiPacket.h"

namespace talvo::sim {

namespace {

constexpr uint64_t US_PER_MS = 1000;
constexpr uint64_t SCAN_PERIOD_US = 1000; // the scan loop runs at most once per ms
constexpr uint16_t SELF_TEST_FROM = 56;   // bytes the module itself never writes in Program/Run
constexpr uint32_t SELF_TEST_FAIL = 0x80000000u;

// Status block offsets (relative to SR_STATUS).
constexpr size_t ST_INPUTS = 0, ST_OUTPUTS = 2, ST_D1 = 6, ST_D2 = 10, ST_SLOT_BITS = 38, ST_OUT_BITS = 42;
// Output block offsets (relative to SR_OUTPUT).
constexpr size_t OB_DW = 0, OB_W0 = 16, OB_W1 = 18, OB_SLOT_CTRL = 40, OB_OUT_CTRL = 44;

// Module entry of the base definition, by platform: data bytes 0 and 1 name
// the module kind; the N1M entry also carries a 1 at data byte (value - 7).
std::vector<uint8_t> TalvoEntry(uint8_t platform) {
    // Byte 1 of the chosen entry is what FillInfoBlock reports; platforms other than 4 and 10
    // share the default.
    switch (platform) {
    case 4: return {5, 0x1A, 0x00, 0x01};
    case 10: return {7, 0x38, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    default: return {5, 0x51, 0x00, 0x01};
    }
}

// Ends up in the top byte of the serial number word that Execute builds for CMD_READ_HW_INFO.
uint8_t ModelCode(uint8_t platform) {
    switch (platform) {
    case 2: return 2;
    case 4: return 3;
    case 10: return 4;
    default: return 0;
    }
}

// Number of k in (q0, q1] with k = r (mod 4).
int64_t CountPhase(int64_t q0, int64_t q1, int64_t r) {
    // Integer division rounds toward zero, so negative values are rounded down by hand: -1 gives
    // -1, not 0. They occur when r exceeds q0. For q0 = 0, q1 = 5, r = 1 the result is 1 - (-1) =
    // 2, namely k = 1 and k = 5.
    auto floorDiv = [](int64_t a) { return a >= 0 ? a / 4 : -((-a + 3) / 4); };
    return floorDiv(q1 - r) - floorDiv(q0 - r);
}

// Number of whole quarter periods in a span: at 250 Hz a quarter lasts 1 ms, so 5000 us give 5.
// Working from the total time instead of adding up steps keeps rounding errors from building up
// between scans.
int64_t Quarter(uint64_t us, double hz) {
    return static_cast<int64_t>(std::floor(static_cast<double>(us) * hz * 4.0 / 1e6));
}

// Number of k >= 0 with offset + k * period in (t0, t1]; period 0: the single time `offset`.
int64_t EventsIn(uint64_t t0, uint64_t t1, uint64_t offset, uint64_t period) {
    auto upTo = [&](uint64_t t) -> int64_t {
        if (t < offset) return 0;
        return period == 0 ? 1 : int64_t((t - offset) / period) + 1;
    };
    return upTo(t1) - upTo(t0);
}

// Saturates at the limits, so that a counter running past them does not change sign.
int32_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

// A plain module gets just its entry and the shared RAM. A TALVO module needs its stored image
// built before LoadIoConfig reads it.
CTalvoModule::CTalvoModule(const SModuleSpec& desc, uint8_t platform, bool ioController, uint64_t nowUs)
    : spec_(desc), platform_(platform), ioController_(ioController), startUs_(nowUs), lastScanUs_(nowUs) {
    // An id given in the spec wins over the platform's entry; a plain module without one gets the
    // generic entry.
    entry_ = !spec_.id.empty() ? spec_.id : (IsTalvo() ? TalvoEntry(platform) : std::vector<uint8_t>{5, 0x10, 0, 0});
    if (!IsTalvo()) return;
    os_ = spec_.osVersion;
    stored_ = BuildConfigImage(spec_.config, spec_.faults.storedImage);
    LoadIoConfig();
    // The fault overrides the configured mode, and it sets erased_ as well, so chunks are accepted
    // without a prior erase and the OS version reads as zero.
    mode_ = spec_.faults.stuckInBoot ? MODE_BOOT : spec_.mode;
    if (mode_ == MODE_BOOT) {
        erased_ = spec_.faults.stuckInBoot;
        PutVersion(SR_BOOTER_VERSION_2, spec_.booterVersion);
    }
    // Written directly, so a host reading before the first scan already finds the right mode.
    sram_[SR_MODE] = mode_;
    sram_[SR_TRANSFER_SUPPORT] = spec_.faults.oldFirmware ? 0 : 1;
    outputReads_ = !ioController_;
}

void CTalvoModule::LoadIoConfig() {
    const SIoConfig cfg = ReadIoConfig(stored_);
    for (size_t i = 0; i < 4; ++i) {
        functionType_[i] = cfg.valid ? cfg.functions[i].type : 0;
        functionMode_[i] = cfg.functions[i].mode;
        resetValue_[i] = cfg.functions[i].resetValue;
        functionByte2_[i] = cfg.functions[i].byte2;
        outWidthMs_[i] = cfg.functions[i].outWidthMs;
        scaling_[i] = cfg.valid ? cfg.functions[i].scaling : SIoScaling{};
        outputType_[i] = cfg.valid ? cfg.outputs[i].type : 0;
        outputDefault_[i] = cfg.valid ? cfg.outputs[i] : SIoOutput{};
        slots_[i] = SSlotState{};
        slots_[i].count = functionType_[i] == 1 || functionType_[i] == 2 ? resetValue_[i] : 0;
        const uint64_t emitted = outputs_[i].emitted;
        const int64_t position = outputs_[i].position;
        outputs_[i] = SOutputState{};
        outputs_[i].emitted = emitted;
        outputs_[i].position = position;
    }
    ApplyDefaultOutputs();
}

// A discrete output in preset mode starts with its default command: the preset table it names
// ("Load Table") or its single preset.
void CTalvoModule::ApplyDefaultOutputs() {
    for (int o = 0; o < 4; ++o) {
        SOutputState& out = outputs_[o];
        const SIoOutput& d = outputDefault_[o];
        if (outputType_[o] < 3 || outputType_[o] > 6 || !(d.flags & 1)) continue;
        const int slot = outputType_[o] - 3;
        if (scaling_[slot].type == 2 || scaling_[slot].type == 3) { // a rate or interval: level mode
            out.levelMode = true;
            out.levelFunction = d.command;
            out.levelDeadband = d.param16;
            out.levelBits = static_cast<uint32_t>(d.param32);
            out.levelReached = false;
            continue;
        }
        out.table.clear();
        out.tableLoaded = false;
        if (d.command == 16) {
            out.tableLoaded = ReadPresetTable(stored_, d.param8, out.table);
        } else if (d.command == 18) {
            out.table.push_back({d.param32, d.param16, d.param8});
            out.tableLoaded = true;
        }
        out.next = 0;
        out.presetOn = false;
        out.lastCount = slots_[outputType_[o] - 3].count;
    }
}

uint16_t CTalvoModule::Read(uint16_t address, uint16_t length, uint8_t* out) const {
    // Comparing with the space left avoids overflow in address + length, and testing address first
    // keeps that subtraction from going negative. A range ending exactly at SR_SIZE is accepted.
    if (address >= SR_SIZE || length > SR_SIZE - address) return SR_STATUS_RANGE;
    std::memcpy(out, sram_.data() + address, length);
    return SR_STATUS_OK;
}

// Copies the data first and looks at the command byte afterwards, so a single write can carry both
// the parameters in the window and the command that uses them.
uint16_t CTalvoModule::Write(uint16_t address, const uint8_t* data, uint16_t length, uint64_t nowUs) {
    if (address >= SR_SIZE || length > SR_SIZE - address) return SR_STATUS_RANGE;
    // Kept because the copy below overwrites the byte and a command in progress may need it back.
    const uint8_t oldCommand = sram_[SR_COMMAND];
    std::memcpy(sram_.data() + address, data, length);
    for (uint16_t a = address; a < address + length; ++a) ApplyStuckBits(a);
    if (!IsTalvo()) return SR_STATUS_OK;
    if (address <= SR_COMMAND && address + length > SR_COMMAND) {
        const uint8_t c = sram_[SR_COMMAND];
        // CMD_DONE and CMD_FAILED are results, not commands; any other value starts one, even
        // while another is pending.
        if (c != CMD_DONE && c != CMD_FAILED) {
            StartCommand(c, nowUs);
        } else if (pendingCommand_ != 0) {
            sram_[SR_COMMAND] = oldCommand; // the module owns the byte while it works
        }
    }
    return SR_STATUS_OK;
}

// The masked bits read as 0 after a host write: mask 0x04 turns 0xFF into 0xFB. Values the module
// writes itself do not pass through here.
void CTalvoModule::ApplyStuckBits(uint16_t address) {
    if (spec_.faults.stuckSramAddress == address)
        sram_[address] = static_cast<uint8_t>(sram_[address] & ~spec_.faults.stuckSramMask);
}

void CTalvoModule::StartCommand(uint8_t command, uint64_t nowUs) {
    if (spec_.faults.commandNeverClears) return; // the byte keeps the code for ever
    pendingCommand_ = command;
    // US_PER_MS is 64 bits wide, which keeps the product from overflowing.
    uint64_t due = spec_.timing.commandMs * US_PER_MS;
    // Outside Boot mode an erase is going to fail, and it does so after the normal command time.
    if (command == CMD_ERASE_OS && mode_ == MODE_BOOT) due = spec_.timing.eraseMs * US_PER_MS;
    // A new command replaces an unfinished one; the old finish event would otherwise complete the
    // new command too early.
    events_.erase(std::remove_if(events_.begin(), events_.end(),
                                 [](const SEvent& e) { return e.kind == SEvent::Kind::FinishCommand; }),
                  events_.end());
    // Without a delay the command runs inside Write, and the next Read shows its result without a
    // Tick.
    if (due == 0) {
        pendingCommand_ = 0;
        sram_[SR_COMMAND] = Execute(command, nowUs);
        return;
    }
    events_.push_back({nowUs + due, SEvent::Kind::FinishCommand});
}

// Finishes due events first and scans afterwards, so the scan already works in the mode the events
// led to.
void CTalvoModule::Tick(uint64_t nowUs) {
    if (!IsTalvo()) return;
    // Timed events in due order; an event may schedule further ones.
    for (;;) {
        auto it = std::min_element(events_.begin(), events_.end(),
                                   [](const SEvent& a, const SEvent& b) { return a.dueUs < b.dueUs; });
        if (it == events_.end() || it->dueUs > nowUs) break;
        // Copied and erased before it is handled, since Execute may add events and invalidate the
        // iterator.
        const SEvent e = *it;
        events_.erase(it);
        switch (e.kind) {
        case SEvent::Kind::FinishCommand: {
            const uint8_t c = pendingCommand_;
            pendingCommand_ = 0;
            // Execute gets the time of this tick, not the due time, so delays that a command
            // starts from that time count from when it was noticed.
            if (c != 0) sram_[SR_COMMAND] = Execute(c, nowUs);
            break;
        }
        case SEvent::Kind::EnterBoot:
            SetMode(MODE_BOOT);
            PutVersion(SR_BOOTER_VERSION_2, spec_.booterVersion);
            break;
        case SEvent::Kind::Restart:
            // The version accepted by CMD_VALIDATE_OS takes over here, and the flags are cleared
            // so that another update has to begin with an erase.
            os_ = newOs_;
            erased_ = false;
            validated_ = false;
            SetMode(MODE_PROGRAM);
            break;
        }
    }
    // One scan covers the whole time since the last one: after a gap of 5 ms it counts 5 ms worth
    // of edges at once.
    if (nowUs - lastScanUs_ >= SCAN_PERIOD_US) Scan(nowUs);
}

// mode_ is what the code decides by; the byte in the shared RAM is a copy for the host, which Scan
// restores if it was overwritten.
void CTalvoModule::SetMode(uint8_t mode) {
    mode_ = mode;
    sram_[SR_MODE] = mode;
    if (mode == MODE_PROGRAM || mode == MODE_RUN) sram_[SR_TRANSFER_SUPPORT] = spec_.faults.oldFirmware ? 0 : 1;
}

bool CTalvoModule::Refused(uint8_t command) const {
    if (spec_.faults.refuseAll) return true;
    return std::find(spec_.faults.refuse.begin(), spec_.faults.refuse.end(), command) != spec_.faults.refuse.end();
}

// Returns the value that the caller stores in SR_COMMAND. Refused commands count as executed;
// those swallowed by commandNeverClears do not get here.
uint8_t CTalvoModule::Execute(uint8_t command, uint64_t nowUs) {
    ++commandsExecuted_;
    if (Refused(command)) return CMD_FAILED;
    // This command and the self-test are handled before the mode switch, so they work in all
    // modes.
    if (command == CMD_READ_HW_INFO) {
        if (spec_.faults.noHardwareInfo) return CMD_FAILED;
        uint8_t* w = &sram_[SR_WINDOW];
        std::memset(w, 0, 6);
        // The two characters go in reversed: revision "AB" gives w[0] = 'B' and w[1] = 'A'. A
        // shorter text is reported as 0xFF in both.
        if (spec_.hwRevision.size() >= 2) {
            w[0] = static_cast<uint8_t>(spec_.hwRevision[1]); // shown second
            w[1] = static_cast<uint8_t>(spec_.hwRevision[0]); // shown first
        } else {
            w[0] = w[1] = 0xFF;
        }
        // Low 24 bits serial number, top byte model code: 0x123456 on platform 4 gives 0x03123456.
        zei::ZeiPutU32(w + 2, (spec_.serialNumber & 0x00FFFFFF) | (uint32_t(ModelCode(platform_)) << 24));
        return CMD_DONE;
    }
    if (command == CMD_DO_TEST) return RunSelfTest();
    switch (mode_) {
    case MODE_BOOT: return ExecuteBoot(command);
    case MODE_PROGRAM:
    case MODE_RUN: return ExecuteProgramRun(command, nowUs);
    default:
        // Startup: only the booter answers.
        if (command == CMD_READ_BOOTER_VERSION) {
            // When booterAt17 is off the command still succeeds, but the version at this address
            // is all zero.
            PutVersion(SR_BOOTER_VERSION, spec_.booterAt17 ? spec_.booterVersion : SVersion{});
            return CMD_DONE;
        }
        return CMD_FAILED;
    }
}

// An update runs erase, chunks, validate, finish. erased_ and validated_ enforce the order: a
// chunk or a validation needs the erase, and finishing needs a successful validation.
uint8_t CTalvoModule::ExecuteBoot(uint8_t command) {
    switch (command) {
    case CMD_READ_BOOTER_VERSION:
        PutVersion(SR_BOOTER_VERSION, spec_.booterAt17 ? spec_.booterVersion : SVersion{});
        PutVersion(SR_BOOTER_VERSION_2, spec_.booterVersion);
        return CMD_DONE;
    case CMD_READ_INFO: FillInfoBlock(); return CMD_DONE;
    case CMD_ERASE_OS:
        erased_ = true;
        validated_ = false;
        download_.clear();
        downloadEnd_ = 0;
        return CMD_DONE;
    case CMD_OS_CHUNK: {
        if (!erased_) return CMD_FAILED;
        // The record holds a 32-bit offset, a length byte and then the data; where it lies depends
        // on the booter version.
        const uint16_t at = RecordAddress();
        const uint32_t offset = zei::ZeiGetU32(&sram_[at]);
        const size_t n = sram_[at + 4];
        // Subtracting n from the limit avoids overflow for offsets near the top of the 32-bit
        // range; an empty chunk is refused.
        if (n == 0 || n > RecordChunkMax() || offset > OS_IMAGE_MAX - n) return CMD_FAILED;
        // Chunks may come in any order or again. Gaps are filled with 0xFF and count in the
        // checksum: bytes 0..31 followed by 64..95 leave 32..63 as 0xFF and downloadEnd_ at 96.
        if (download_.size() < offset + n) download_.resize(offset + n, 0xFF);
        std::memcpy(download_.data() + offset, &sram_[at + 5], n);
        downloadEnd_ = std::max<uint32_t>(downloadEnd_, static_cast<uint32_t>(offset + n));
        // New data voids an earlier validation, so finishing needs another one.
        validated_ = false;
        return CMD_DONE;
    }
    case CMD_VALIDATE_OS: {
        if (!erased_) return CMD_FAILED;
        const uint16_t at = RecordAddress();
        const uint32_t checksum = zei::ZeiGetU32(&sram_[at]);
        const uint32_t length = zei::ZeiGetU32(&sram_[at + 4]);
        SVersion v{sram_[at + 8], sram_[at + 9], zei::ZeiGetU16(&sram_[at + 10])};
        // A plain byte sum that wraps at 32 bits: 1, 2 and 255 give 258.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < downloadEnd_; ++i) sum += download_[i];
        // The announced length must match the highest byte written, and the version must be
        // nonzero and not below the configured minimum.
        const bool ok = length == downloadEnd_ && length > 0 && checksum == sum && !v.IsZero() &&
            v.Number() >= spec_.minOsVersion.Number();
        validated_ = ok;
        if (ok) newOs_ = v;
        return ok ? CMD_DONE : CMD_FAILED;
    }
    case CMD_FINISH_OS_UPDATE:
        if (!validated_) return CMD_FAILED;
        // With this fault the command reports success, yet the module stays in Boot mode.
        if (!spec_.faults.stuckInBoot) {
            SetMode(MODE_STARTUP);
            // Counts from the last scan, as this method is not given the current time; Scan
            // updates lastScanUs_ in all modes, so regular ticks keep it close.
            events_.push_back({lastScanUs_ + spec_.timing.restartMs * US_PER_MS, SEvent::Kind::Restart});
        }
        return CMD_DONE;
    default: return CMD_FAILED;
    }
}

uint8_t CTalvoModule::ExecuteProgramRun(uint8_t command, uint64_t nowUs) {
    const bool configOk = !spec_.faults.oldFirmware;
    switch (command) {
    case CMD_GOTO_PROGRAM: SetMode(MODE_PROGRAM); return CMD_DONE;
    case CMD_GOTO_RUN:
        if (mode_ != MODE_RUN) ApplyDefaultOutputs();
        SetMode(MODE_RUN);
        return CMD_DONE;
    case CMD_ENTER_BOOT:
        SetMode(MODE_STARTUP);
        writing_ = false;
        events_.push_back({nowUs + spec_.timing.bootEnterMs * US_PER_MS, SEvent::Kind::EnterBoot});
        return CMD_DONE;
    case CMD_CONFIG_WRITE_FIRST:
        if (!configOk || mode_ != MODE_PROGRAM) return CMD_FAILED;
        pending_.fill(0);
        std::memcpy(pending_.data(), &sram_[SR_WINDOW], CONFIG_PIECE_SIZE);
        writing_ = true;
        nextWritePiece_ = 1;
        sram_[SR_BLOCK_INDEX] = 2;
        return CMD_DONE;
    case CMD_CONFIG_WRITE_NEXT:
        if (!configOk || mode_ != MODE_PROGRAM || !writing_ || nextWritePiece_ >= CONFIG_PIECES) return CMD_FAILED;
        std::memcpy(pending_.data() + CONFIG_PIECE_SIZE * nextWritePiece_, &sram_[SR_WINDOW], CONFIG_PIECE_SIZE);
        ++nextWritePiece_;
        sram_[SR_BLOCK_INDEX] = static_cast<uint8_t>(nextWritePiece_ * 2);
        return CMD_DONE;
    case CMD_CONFIG_WRITE_END:
        if (!configOk || mode_ != MODE_PROGRAM || !writing_) return CMD_FAILED;
        stored_ = pending_;
        writing_ = false;
        LoadIoConfig();
        return CMD_DONE;
    case CMD_CONFIG_READ_FIRST:
        if (!configOk) return CMD_FAILED;
        std::memcpy(&sram_[SR_WINDOW], stored_.data(), CONFIG_PIECE_SIZE);
        nextReadPiece_ = 1;
        sram_[SR_BLOCK_INDEX] = 2;
        return CMD_DONE;
    case CMD_CONFIG_READ_NEXT:
        if (!configOk || nextReadPiece_ >= CONFIG_PIECES) return CMD_FAILED;
        std::memcpy(&sram_[SR_WINDOW], stored_.data() + CONFIG_PIECE_SIZE * nextReadPiece_, CONFIG_PIECE_SIZE);
        ++nextReadPiece_;
        sram_[SR_BLOCK_INDEX] = static_cast<uint8_t>(nextReadPiece_ * 2);
        return CMD_DONE;
    case CMD_READ_INFO: FillInfoBlock(); return CMD_DONE;
    case CMD_SET_OUTPUT_READS:
        if (ioController_) return CMD_FAILED;
        outputReads_ = sram_[SR_WINDOW] != 0;
        return CMD_DONE;
    case CMD_QUERY_OUTPUT_READS: {
        uint8_t* w = &sram_[SR_WINDOW];
        if (ioController_) {
            w[0] = w[1] = 0xFF;
            w[2] = 0;
        } else {
            w[0] = w[1] = 0;
            w[2] = outputReads_ ? 1 : 0;
        }
        w[3] = 0;
        return CMD_DONE;
    }
    default: return CMD_FAILED; // unknown, or a booter command outside Boot mode
    }
}

// Takes four bytes: major, minor and the 16-bit build.
void CTalvoModule::PutVersion(uint16_t address, const SVersion& v) {
    sram_[address] = v.major;
    sram_[address + 1] = v.minor;
    zei::ZeiPutU16(&sram_[address + 2], v.build);
}

void CTalvoModule::FillInfoBlock() {
    uint8_t* w = &sram_[SR_WINDOW];
    std::memset(w, 0, 20);
    w[0] = entry_.size() > 1 ? entry_[1] : 0; // module kind, informational
    w[1] = platform_;
    zei::ZeiPutU32(w + 4, spec_.skipConfirm ? 0xFFFFFFFFu : 0);
    // After an erase there is no OS to report, so its version reads as zero until the restart
    // event clears the flag.
    const SVersion os = erased_ ? SVersion{} : os_;
    w[8] = os.major;
    w[9] = os.minor;
    zei::ZeiPutU16(w + 10, os.build);
    w[12] = spec_.booterVersion.major;
    w[13] = spec_.booterVersion.minor;
    zei::ZeiPutU16(w + 14, spec_.booterVersion.build);
}

// The module's own test of its shared RAM: the workbench has written each
// byte 2..255 with its address; the bytes the module never writes itself
// must still hold it. Result in the window: 0 = passed, otherwise bit 31,
// the first bad address in bits 8..15 and the number of bad bytes in 0..7.
uint8_t CTalvoModule::RunSelfTest() {
    uint32_t bad = 0;
    uint32_t first = 0;
    for (uint16_t a = SELF_TEST_FROM; a < SR_SIZE; ++a)
        if (sram_[a] != static_cast<uint8_t>(a)) {
            if (bad == 0) first = a;
            ++bad;
        }
    // If bytes 60 and 61 are wrong, the result is 0x80000000 | 0x3C00 | 2 = 0x80003C02. The count
    // stops at 255 so that it cannot spill into the address bits.
    const uint32_t result = bad == 0 ? 0 : SELF_TEST_FAIL | (first << 8) | std::min<uint32_t>(bad, 255);
    zei::ZeiPutU32(&sram_[SR_WINDOW], result);
    // The command itself succeeds even if the test found errors; the host has to look at the
    // window.
    return CMD_DONE;
}

// Uses the same version threshold as RecordChunkMax; the two must switch together, as they
// describe one record layout.
uint16_t CTalvoModule::RecordAddress() const {
    return spec_.booterVersion.Number() >= BOOTER_NEW_RECORDS ? SR_BOOTER_VERSION_2 : SR_BOOTER_VERSION;
}

size_t CTalvoModule::RecordChunkMax() const {
    return spec_.booterVersion.Number() >= BOOTER_NEW_RECORDS ? OS_CHUNK_NEW : OS_CHUNK_OLD;
}

// Replaces the configuration without the command sequence, in any mode, and restarts the counters
// like a completed write.
void CTalvoModule::SetStoredImage(const std::array<uint8_t, 16384>& image) {
    stored_ = image;
    LoadIoConfig();
}

// Signal phases run from startUs_, not from this call, and the next Scan applies the new list to
// its whole interval.
void CTalvoModule::SetSignals(const std::vector<SSignalSpec>& signals) { spec_.signals = signals; }

// Adds complete pulses, one rise and one fall each, for the next Scan to count. Levels do not
// change, so functions that look at a level do not notice them. Channels count from 1, terminals
// from 0.
void CTalvoModule::InjectPulses(int channel, int terminal, uint32_t count) {
    if (channel < 1 || channel > 2 || terminal < 0 || terminal > 3) return;
    injected_[channel - 1].rise[terminal] += count;
    injected_[channel - 1].fall[terminal] += count;
}

void CTalvoModule::InjectQuadEdges(int channel, int64_t edges) {
    if (channel < 1 || channel > 2) return;
    SChannelEdges& e = injected_[channel - 1];
    // Edges alternate A, B, A, B: half of them on each terminal, A rising on every fourth.
    const int64_t mag = edges < 0 ? -edges : edges;
    const int64_t sign = edges < 0 ? -1 : 1;
    e.quadA += sign * ((mag + 1) / 2);
    e.quadB += sign * (mag / 2);
    e.quadARise += sign * ((mag + 3) / 4);
    // Example with 5 edges, A B A B A: quadA 3, quadB 2, quadARise 2; terminal 0 gets 2 rises and
    // 1 fall, terminal 1 one of each. A negative number changes the sign of the quad sums, while
    // rises and falls stay positive.
    for (int t = 0; t < 2; ++t) {
        e.rise[t] += (mag + 3 - 2 * t) / 4;
        e.fall[t] += (mag + 1 - 2 * t) / 4;
    }
}

int32_t CTalvoModule::SlotValue(int slot, int which) const {
    if (slot < 0 || slot > 3) return 0;
    // Reads the value published by the last scan; which = 0 selects D1, anything else D2.
    const size_t at = SR_STATUS + (which == 0 ? ST_D1 : ST_D2) + 8 * slot;
    return static_cast<int32_t>(zei::ZeiGetU32(&sram_[at]));
}

void CTalvoModule::GatherEdges(uint64_t fromUs, uint64_t toUs, std::array<SChannelEdges, 2>& edges,
                               std::array<uint8_t, 2>& levels) const {
    const uint64_t t0 = fromUs - startUs_;
    const uint64_t t1 = toUs - startUs_;
    auto valid = [](int t) { return t >= 0 && t <= 3; };
    for (const SSignalSpec& s : spec_.signals) {
        if (s.channel < 1 || s.channel > 2 || !valid(s.terminal)) continue;
        SChannelEdges& e = edges[s.channel - 1];
        uint8_t& lv = levels[s.channel - 1];
        if (s.kind == SSignalSpec::Kind::Switch) {
            // Closed from delayMs on, for onMs of every onMs + offMs (for good when offMs is 0).
            const uint64_t delay = uint64_t(s.delayMs) * US_PER_MS, on = uint64_t(s.onMs) * US_PER_MS;
            const uint64_t period = s.offMs == 0 ? 0 : on + uint64_t(s.offMs) * US_PER_MS;
            e.rise[s.terminal] += EventsIn(t0, t1, delay, period);
            if (period != 0) e.fall[s.terminal] += EventsIn(t0, t1, delay + on, period);
            if (t1 >= delay && (period == 0 || (t1 - delay) % period < on))
                lv = static_cast<uint8_t>(lv | (1u << s.terminal));
            continue;
        }
        if (s.kind == SSignalSpec::Kind::Output || !(s.frequencyHz > 0)) continue; // outputs: FeedOutputSignals
        const int64_t q0 = Quarter(t0, s.frequencyHz);
        const int64_t q1 = Quarter(t1, s.frequencyHz);
        const int phase = static_cast<int>(((q1 % 4) + 4) % 4);
        if (s.kind == SSignalSpec::Kind::Pulse) {
            e.rise[s.terminal] += CountPhase(q0, q1, 0);
            e.fall[s.terminal] += CountPhase(q0, q1, 2);
            if (phase < 2) lv = static_cast<uint8_t>(lv | (1u << s.terminal));
            continue;
        }
        // Encoder, phase A on `terminal`, phase B on `terminalB`. Forward: A rises at phase 0, B at
        // 1, A falls at 2, B at 3; reverse: B leads.
        const int ta = s.terminal, tb = s.terminalB;
        if (!valid(tb) || ta == tb) continue;
        const bool rev = s.reverse;
        const int64_t aRise = CountPhase(q0, q1, rev ? 1 : 0);
        const int64_t aFall = CountPhase(q0, q1, rev ? 3 : 2);
        const int64_t bRise = CountPhase(q0, q1, rev ? 0 : 1);
        const int64_t bFall = CountPhase(q0, q1, rev ? 2 : 3);
        e.rise[ta] += aRise;
        e.fall[ta] += aFall;
        e.rise[tb] += bRise;
        e.fall[tb] += bFall;
        const bool aHigh = rev ? (phase == 1 || phase == 2) : phase < 2;
        const bool bHigh = rev ? phase < 2 : (phase == 1 || phase == 2);
        if (aHigh) lv = static_cast<uint8_t>(lv | (1u << ta));
        if (bHigh) lv = static_cast<uint8_t>(lv | (1u << tb));
        // The quad counter decodes terminals A and B: an encoder wired to them counts, up while
        // A leads B (wired the other way round it counts the other way).
        if ((ta == 0 && tb == 1) || (ta == 1 && tb == 0)) {
            const int64_t sign = (rev ? -1 : 1) * (ta == 0 ? 1 : -1);
            e.quadA += sign * (ta == 0 ? aRise + aFall : bRise + bFall);
            e.quadB += sign * (ta == 0 ? bRise + bFall : aRise + aFall);
            e.quadARise += sign * (ta == 0 ? aRise : bRise);
        }
    }
}

void CTalvoModule::Scan(uint64_t nowUs) {
    const uint64_t elapsed = nowUs - lastScanUs_;
    std::array<SChannelEdges, 2> edges = injected_;
    injected_ = {};
    std::array<uint8_t, 2> levels{};
    GatherEdges(lastScanUs_, nowUs, edges, levels);
    lastScanUs_ = nowUs;
    sram_[SR_MODE] = mode_;
    if (mode_ != MODE_PROGRAM && mode_ != MODE_RUN) return; // the booter keeps no status block

    // Scan time: the typical value with a small deterministic ripple.
    ++scanCount_;
    const uint32_t base = spec_.timing.scanTimeUs;
    const uint32_t ripple = base / 10 + 1;
    scanTime_ = static_cast<uint16_t>(std::min<uint32_t>(0xFFFF, base + (scanCount_ * 37u) % ripple));
    maxScanTime_ = std::max(maxScanTime_, scanTime_);
    zei::ZeiPutU16(&sram_[SR_SCAN_TIME], scanTime_);
    zei::ZeiPutU16(&sram_[SR_MAX_SCAN_TIME], maxScanTime_);
    sram_[SR_TRANSFER_SUPPORT] = spec_.faults.oldFirmware ? 0 : 1;

    RunFunctions(nowUs, elapsed, edges, levels);
    for (int slot = 0; slot < 4; ++slot) ScaleSlot(slot, nowUs);
    RunOutputs(nowUs, elapsed, edges);
    WriteStatusBlock(levels);
}

void CTalvoModule::RunFunctions(uint64_t nowUs, uint64_t elapsedUs, const std::array<SChannelEdges, 2>& edges,
                                const std::array<uint8_t, 2>& levels) {
    (void)elapsedUs;
    // Slots 0 and 1 are Fn1 and Fn2 of the first channel, slots 2 and 3 those of the second. Edges
    // come as numbers, so several pulses within one scan all count.
    for (int s = 0; s < 4; ++s) {
        const int ch = s / 2;
        const bool fn1 = (s % 2) == 0;
        const SChannelEdges& e = edges[ch];
        const uint8_t level = levels[ch];
        const uint8_t ctrl = sram_[SR_OUTPUT + OB_SLOT_CTRL + s];
        SSlotState& st = slots_[s];
        const uint16_t w = functionMode_[s];
        switch (functionType_[s]) {
        case 1:
        case 2: {
            int64_t delta = 0;
            if (functionType_[s] == 1) {
                const int t = fn1 ? 0 : 1;
                // Bit 0x20 counts both edges, otherwise 0x10 selects falling and neither selects
                // rising. Bit 0 gives the direction: with 3 rises and 2 falls, 0x21 adds 5 and
                // 0x20 subtracts 5.
                const int edgesMode = (w & 0x20) ? 2 : (w & 0x10) ? 1 : 0;
                const int64_t n = edgesMode == 0 ? e.rise[t] : edgesMode == 1 ? e.fall[t] : e.rise[t] + e.fall[t];
                delta = (w & 1) ? n : -n;
            } else if (fn1) {
                // Single, double or fourfold evaluation: five forward edges starting with a rise
                // of A count as 2, 3 or 5. The Fn2 slot of a type 2 channel gets no counts of its
                // own.
                const int x = (w >> 4) & 3;
                delta = x == 1 ? e.quadARise : x == 2 ? e.quadA : e.quadA + e.quadB;
            }
            const bool inhibitUsed = (w & 0x04) != 0 && fn1;
            const bool inhibitHigh = (w & 0x1000) != 0;
            const bool dHigh = (level & 8) != 0;
            // Judged by the level at the end of the scan, and it suppresses all counts of that
            // scan.
            if (inhibitUsed && dHigh == inhibitHigh) delta = 0;
            st.count += delta;
            // Reset input (C for Fn1, D for Fn2) and the "Reset Count" control bit.
            if (w & 0x02) {
                const int rt = fn1 ? 2 : 3;
                const int rm = (w >> 10) & 3;
                const bool high = (level & (1 << rt)) != 0;
                const bool hit = rm == 0 ? e.rise[rt] > 0 : rm == 1 ? e.fall[rt] > 0 : rm == 2 ? high : !high;
                if (hit) st.count = resetValue_[s];
            }
            if (ctrl & 0x02) st.count = resetValue_[s];
            // Capture input (D for Fn1) while "Enable Capture" is set.
            if ((w & 0x40) && fn1) {
                if (!(ctrl & 0x01)) {
                    st.status = static_cast<uint8_t>(st.status & ~1);
                } else if ((w & 0x2000) ? e.rise[3] > 0 : e.fall[3] > 0) {
                    st.captured = st.count;
                    st.status |= 1;
                }
            }
            st.count = Clamp32(st.count);
            // Not latched: the bit tells whether the count equals the reset value right now.
            if (st.count == resetValue_[s])
                st.status |= 2;
            else
                st.status = static_cast<uint8_t>(st.status & ~2);
            break;
        }
        // One-shot: an edge starts a pulse of at least 1 ms, and another edge while it runs
        // extends it. Status bit 0 is the pulse, which RunOutputs can pass to an output; bit 1
        // remembers an edge for as long as the control bit is set.
        case 3: {
            const int t = fn1 ? 2 : 3;
            const bool high = (functionByte2_[s] & 1) != 0;
            if ((high ? e.rise[t] : e.fall[t]) > 0) {
                st.pulseUntilUs = nowUs + static_cast<uint64_t>(std::max(outWidthMs_[s], 1)) * US_PER_MS;
                if (ctrl & 0x01) st.status |= 2;
            }
            if (!(ctrl & 0x01)) st.status = static_cast<uint8_t>(st.status & ~2);
            if (nowUs < st.pulseUntilUs)
                st.status |= 1;
            else
                st.status = static_cast<uint8_t>(st.status & ~1);
            break;
        }
        case 4:
        case 5: {
            // Time between a start edge and a stop edge; D1 the last time, D2 the running timer (us).
            const int t = fn1 ? 2 : 3;
            // Type 5 measures from one terminal to the other, type 4 between edges on the same
            // terminal.
            const int t2 = functionType_[s] == 5 ? (fn1 ? 3 : 2) : t;
            // Low bits of 3 mean rise to rise, 2 rise to fall, 1 fall to rise and 0 fall to fall.
            const int edgesCode = 3 - (functionByte2_[s] & 3);
            const bool freeRun = (functionByte2_[s] & 4) != 0;
            const bool startRise = edgesCode <= 1;
            const bool stopRise = edgesCode == 0 || edgesCode == 2;
            const int64_t starts = startRise ? e.rise[t] : e.fall[t];
            const int64_t stops = stopRise ? e.rise[t2] : e.fall[t2];
            // Arming affects just the status bits; the measurement itself runs either way.
            const bool armed = freeRun || (ctrl & 0x01);
            if (!armed) st.status = 0;
            // The stop comes before the start, so that on a single terminal one edge can end a
            // measurement and begin the next. Times are those of the scans: edges noticed at 10000
            // and 14000 us give 4000.
            if (st.timing && stops > 0) {
                st.lastTimeUs = static_cast<int64_t>(nowUs - st.lastStartUs);
                st.timing = false;
                if (armed) st.status |= 2;
            }
            if (starts > 0 && !st.timing) {
                st.lastStartUs = nowUs;
                st.timing = true;
                if (armed) st.status |= 1;
            }
            st.count = st.lastTimeUs;
            st.captured = st.timing ? static_cast<int64_t>(nowUs - st.lastStartUs) : 0;
            break;
        }
        default: st = SSlotState{}; break;
        }
    }
}

// D1 and D2 as the PLC gets them. Unscaled: the count (or time) and the captured value (or running
// timer). A position scaling hands D1 over in engineering units, and D2 the captured value scaled
// (with capture) or the raw count; rate and interval scalings give units per time base from the
// counts of each calculation interval (an interval scaling on a timer from its last time).
void CTalvoModule::ScaleSlot(int s, uint64_t nowUs) {
    SSlotState& st = slots_[s];
    const SIoScaling& sc = scaling_[s];
    const uint8_t type = functionType_[s];
    const bool counter = type == 1 || type == 2;
    const bool capture = counter && (functionMode_[s] & 0x40) && (s % 2) == 0;
    st.d1 = static_cast<uint32_t>(Clamp32(st.count));
    st.d2 = static_cast<uint32_t>(Clamp32(st.captured));
    if (sc.type == 0 || type == 0 || type == 3) return;
    static const double PER_MS[] = {1, 1000, 60000, 3600000};
    const double perMs = PER_MS[sc.timeBase <= 3 ? sc.timeBase : 1];
    const double cpu = sc.countsPerUnit != 0 ? double(sc.countsPerUnit) : 1.0;
    if (sc.type == 1) {
        if (!counter) return;
        st.d1 = ScaledOutput(sc, PositionScaled(sc, st.count));
        st.d2 = capture ? ScaledOutput(sc, PositionScaled(sc, st.captured)) : static_cast<uint32_t>(Clamp32(st.count));
        return;
    }
    if (type == 4 || type == 5) { // timers: the frequency of the last time measured
        st.scaled = st.lastTimeUs > 0 ? 1.0 / double(st.lastTimeUs) * perMs * 1000.0 / cpu + sc.scaleOffset : 0;
        st.d1 = ScaledOutput(sc, st.scaled);
        return;
    }
    const uint64_t interval = uint64_t(std::max<uint16_t>(sc.type == 2 ? sc.calcIntervalMs : 100, 1)) * US_PER_MS;
    if (st.windowStartUs == 0) {
        st.windowStartUs = nowUs;
        st.windowCount = st.count;
    } else if (nowUs - st.windowStartUs >= interval) {
        const double ms = double(nowUs - st.windowStartUs) / 1000.0;
        const double counts = double(st.count - st.windowCount);
        st.scaled = counts / ms * perMs / cpu + sc.scaleOffset;
        st.windowStartUs = nowUs;
        st.windowCount = st.count;
    }
    st.d1 = ScaledOutput(sc, st.scaled);
    if (!capture) st.d2 = static_cast<uint32_t>(Clamp32(st.count));
}

// Commands of a discrete output in preset mode; false when the command cannot be carried out
// (Load Table of a table the configuration does not hold).
bool CTalvoModule::PresetCommand(int o, uint8_t code) {
    SOutputState& out = outputs_[o];
    const uint16_t w1 = zei::ZeiGetU16(&sram_[SR_OUTPUT + OB_W1 + 6 * o]);
    const uint16_t w2 = zei::ZeiGetU16(&sram_[SR_OUTPUT + OB_W1 + 2 + 6 * o]);
    const int32_t dw = static_cast<int32_t>(zei::ZeiGetU32(&sram_[SR_OUTPUT + OB_DW + 4 * o]));
    const SPresetEntry entry{dw, w2, static_cast<uint8_t>(w1 & 0xFF)};
    const int s = outputType_[o] - 3;
    auto restart = [&] {
        out.next = 0;
        out.lastCount = slots_[s].count;
    };
    switch (code) {
    case 0x10: {
        std::vector<SPresetEntry> table;
        if (w1 == 0 || w1 > 255 || !ReadPresetTable(stored_, static_cast<uint8_t>(w1), table)) return false;
        out.table = table;
        out.tableLoaded = true;
        restart();
        return true;
    }
    case 0x11:
        out.table.clear();
        out.tableLoaded = true;
        restart();
        return true;
    case 0x12: // Initialize Table: one entry
    case 0x16: // the same, taken at the next reset of the count
        out.table = {entry};
        out.tableLoaded = true;
        restart();
        return true;
    case 0x13:
        out.table.push_back(entry);
        out.tableLoaded = true;
        return true;
    case 0x14:   // Edit Table Entry: entry number in the high byte, action in the low byte
    case 0x15: { // the same, and the table starts again
        const size_t index = w1 >> 8;
        if (index >= out.table.size()) return false;
        out.table[index] = {dw, w2, static_cast<uint8_t>(w1 & 0xFF)};
        if (code == 0x15) restart();
        return true;
    }
    default: return true;
    }
}

// A preset table at work: each entry acts when the count reaches its value (moving onto it or past
// it, either way); the entries are met in order, and "Table Complete" follows the last.
void CTalvoModule::RunPresets(int o, uint64_t nowUs) {
    SOutputState& out = outputs_[o];
    const int s = outputType_[o] - 3;
    if (out.timedUntilUs != 0 && nowUs >= out.timedUntilUs) {
        out.presetOn = !out.presetOn;
        out.timedUntilUs = 0;
    }
    int64_t count = slots_[s].count;
    while (out.tableLoaded && out.next < out.table.size()) {
        const SPresetEntry& e = out.table[out.next];
        const int64_t lo = std::min(out.lastCount, count), hi = std::max(out.lastCount, count);
        if (e.value < lo || e.value > hi) break;
        switch (e.action) {
        case 0: out.presetOn = true; break;
        case 1: out.presetOn = false; break;
        case 2:
        case 3:
            out.presetOn = e.action == 2;
            out.timedUntilUs = nowUs + uint64_t(std::max<uint16_t>(e.pulseMs, 1)) * US_PER_MS;
            break;
        case 4: out.presetOn = !out.presetOn; break;
        case 5:
            slots_[s].count = resetValue_[s];
            count = slots_[s].count;
            break;
        default: break;
        }
        ++out.next;
        out.lastCount = e.value;
    }
    out.lastCount = count;
}

// The limit inputs of a pulse output (its flags, bits 4..7: Ch1 C, Ch1 D, Ch2 C, Ch2 D) as input
// bits 4 * channel + terminal: [1] the decelerate limit (the first one set), [2] the stop limit
// (the second, or the same one when only one is set); false when none is set.
bool CTalvoModule::LimitInputs(int output, std::array<int, 3>& terminals) const {
    static const int BITS[] = {2, 3, 6, 7};
    std::vector<int> set;
    for (int k = 0; k < 4; ++k)
        if (outputDefault_[output].flags & (0x10 << k)) set.push_back(BITS[k]);
    if (set.empty()) return false;
    terminals = {-1, set[0], set.size() > 1 ? set[1] : set[0]};
    return true;
}

// Emits the pulses of the move's steps that fall into the elapsed time, each step at its frequency;
// a run that a limit input ends goes on until that input has risen.
uint32_t CTalvoModule::AdvanceMove(SOutputState& out, uint64_t elapsedUs, const std::array<bool, 3>& limitRose) {
    double t = double(elapsedUs);
    uint64_t pulses = 0;
    while (t > 0 && out.step < out.steps.size()) {
        const SPulseStep& s = out.steps[out.step];
        if (s.untilLimit != 0) {
            if (limitRose[s.untilLimit]) { // the limit ends the run at the start of this scan
                ++out.step;
                out.stepUs = 0;
                out.stepEmitted = 0;
                continue;
            }
            out.stepUs += t;
            const uint64_t due = static_cast<uint64_t>(out.stepUs * s.freq / 1e6);
            pulses += due - out.stepEmitted;
            out.stepEmitted = static_cast<uint32_t>(due);
            if (out.stepUs > 1e12) { // keep the counters small on a run that never ends
                out.stepUs = 0;
                out.stepEmitted = 0;
            }
            break;
        }
        const double duration = s.freq > 0 ? double(s.pulses) * 1e6 / s.freq : 0;
        const double take = std::min(t, std::max(0.0, duration - out.stepUs));
        out.stepUs += take;
        t -= take;
        const bool done = out.stepUs >= duration;
        const uint32_t due =
            done ? s.pulses : std::min<uint32_t>(s.pulses, static_cast<uint32_t>(out.stepUs * s.freq / 1e6));
        pulses += due - out.stepEmitted;
        out.stepEmitted = due;
        if (done) {
            ++out.step;
            out.stepUs = 0;
            out.stepEmitted = 0;
        }
    }
    if (out.step >= out.steps.size()) out.running = false;
    return static_cast<uint32_t>(std::min<uint64_t>(pulses, UINT32_MAX));
}

// A pulse output wired back to an input terminal: its pulses arrive there in the next scan.
void CTalvoModule::FeedOutputSignals(int output, uint32_t pulses) {
    if (pulses == 0) return;
    for (const SSignalSpec& sig : spec_.signals) {
        if (sig.kind != SSignalSpec::Kind::Output || sig.output != output) continue;
        if (sig.channel < 1 || sig.channel > 2 || sig.terminal < 0 || sig.terminal > 3) continue;
        injected_[sig.channel - 1].rise[sig.terminal] += pulses;
        injected_[sig.channel - 1].fall[sig.terminal] += pulses;
    }
}

void CTalvoModule::RunOutputs(uint64_t nowUs, uint64_t elapsedUs, const std::array<SChannelEdges, 2>& edges) {
    const bool run = mode_ == MODE_RUN;
    for (int o = 0; o < 4; ++o) {
        SOutputState& out = outputs_[o];
        const uint8_t ctrl = run ? sram_[SR_OUTPUT + OB_OUT_CTRL + o] : 0;
        const uint8_t type = outputType_[o];
        const bool pulse = type == 1 || type == 2;
        const bool discrete = type >= 3 && type <= 6;
        uint8_t status = static_cast<uint8_t>(out.status & 0xF0);
        if (ctrl & 0x01) status |= 0x01;
        if ((ctrl & 0x02) && pulse) status |= 0x02;
        // "Process Command": on its rising edge the command word is judged and carried out; the
        // answer stays until the bit is cleared again. Load Table on a pulse output answers when
        // the profile's move has ended.
        const bool process = (ctrl & 0x80) != 0;
        if (process && !(out.lastControl & 0x80)) {
            const uint8_t code = sram_[SR_OUTPUT + OB_W0 + 6 * o];
            static const uint8_t pulseCodes[] = {0x10, 0x20, 0x21, 0x22};
            static const uint8_t discreteCodes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x22, 0x30, 0x99};
            bool known = false;
            if (pulse) known = std::find(std::begin(pulseCodes), std::end(pulseCodes), code) != std::end(pulseCodes);
            if (discrete)
                known = std::find(std::begin(discreteCodes), std::end(discreteCodes), code) != std::end(discreteCodes);
            bool failed = !known;
            bool answered = true;
            if (known && pulse && code == 0x10) {
                const uint16_t file = zei::ZeiGetU16(&sram_[SR_OUTPUT + OB_W1 + 6 * o]);
                const uint32_t position = zei::ZeiGetU32(&sram_[SR_OUTPUT + OB_DW + 4 * o]);
                std::vector<SPulseStep> steps;
                std::array<int, 3> limits{};
                failed = !(ctrl & 0x01) || file == 0 || file > 255 ||
                    ReadProfileSteps(stored_, static_cast<uint8_t>(file), position, steps) != ProfileRead::Ok;
                const bool needsLimits =
                    std::any_of(steps.begin(), steps.end(), [](const SPulseStep& st) { return st.untilLimit != 0; });
                if (needsLimits && !LimitInputs(o, limits)) failed = true; // a run nothing would end
                if (!failed) {
                    out.steps = std::move(steps);
                    out.step = 0;
                    out.stepUs = 0;
                    out.stepEmitted = 0;
                    out.running = true;
                    answered = false;
                }
            } else if (known && discrete && code >= 0x10 && code <= 0x16 && functionType_[type - 3] != 3) {
                failed = !PresetCommand(o, code);
                out.levelMode = false;
            } else if (known && discrete && code == 0x30) {
                out.levelMode = true;
                out.levelFunction = static_cast<uint8_t>(zei::ZeiGetU16(&sram_[SR_OUTPUT + OB_W1 + 6 * o]));
                out.levelDeadband = zei::ZeiGetU16(&sram_[SR_OUTPUT + OB_W1 + 2 + 6 * o]);
                out.levelBits = zei::ZeiGetU32(&sram_[SR_OUTPUT + OB_DW + 4 * o]);
                out.levelReached = false;
            }
            if (pulse && known && code != 0x10) out.running = false; // another command replaces the move
            status = static_cast<uint8_t>((status & ~0xC0) | (failed ? 0xC0 : answered ? 0x80 : 0));
            out.command = known ? code : 0;
        }
        if (!process) status = static_cast<uint8_t>(status & ~0xC0);
        // Output state.
        bool on = false;
        if (pulse) {
            uint32_t pulses = 0;
            if (out.running && !(ctrl & 0x01)) {
                // Enable Output taken away: the move stops where it is.
                out.running = false;
                if (process) status |= 0xC0;
            } else if (out.running) {
                std::array<int, 3> limits{};
                std::array<bool, 3> rose{};
                if (LimitInputs(o, limits))
                    for (int k = 1; k <= 2; ++k) rose[k] = edges[limits[k] / 4].rise[limits[k] % 4] > 0;
                pulses = AdvanceMove(out, elapsedUs, rose);
                if (!out.running && process) status |= 0x80; // the move has ended: Command Complete
            }
            const uint16_t freq = zei::ZeiGetU16(&sram_[SR_OUTPUT + OB_W1 + 6 * o]);
            const bool velocity =
                (ctrl & 0x01) && (out.command == 0x20 || out.command == 0x21 || out.command == 0x22) && freq > 0;
            if (velocity) {
                out.velocityPulses += double(freq) * double(elapsedUs) / 1e6;
                pulses += static_cast<uint32_t>(out.velocityPulses);
                out.velocityPulses -= std::floor(out.velocityPulses);
            }
            on = out.running || velocity;
            out.emitted += pulses;
            out.position += (ctrl & 0x10) ? -int64_t(pulses) : int64_t(pulses);
            FeedOutputSignals(o, pulses);
            status = static_cast<uint8_t>(on ? status | 0x10 : status & ~0x10);
        } else if (discrete) {
            const int s = type - 3;
            const bool presetMode = functionType_[s] != 3 && !out.levelMode;
            if (presetMode) {
                RunPresets(o, nowUs);
                const bool complete = out.tableLoaded && out.next >= out.table.size() && !out.table.empty();
                status = static_cast<uint8_t>(complete ? status | 0x10 : status & ~0x10);
            }
            const bool level = functionType_[s] != 3 && out.levelMode && RunLevel(o);
            if (ctrl & 0x01) {
                if (functionType_[s] == 3)
                    on = (slots_[s].status & 1) != 0;
                else if (out.levelMode)
                    on = level;
                else
                    on = out.presetOn;
            }
        }
        out.on = on;
        out.status = status;
        out.lastControl = ctrl;
    }
}

// Level mode: the function's value (D1, in engineering units) against the level. "Above" is reached
// when the value exceeds the level and left when it falls below the level less the deadband (a
// share of the level in tenths of a percent); "below" the other way round. The output is on while
// the level is reached, or off while it is when the function says so.
bool CTalvoModule::RunLevel(int o) {
    SOutputState& out = outputs_[o];
    const int s = outputType_[o] - 3;
    const SIoScaling& sc = scaling_[s];
    const double value = ScaledValue(sc, slots_[s].d1);
    const double level = ScaledValue(sc, out.levelBits);
    const double band = std::fabs(level) * std::min<uint16_t>(out.levelDeadband, 1000) / 1000.0;
    const bool below = (out.levelFunction & 0x80) != 0;
    if (!below)
        out.levelReached = out.levelReached ? value >= level - band : value > level;
    else
        out.levelReached = out.levelReached ? value <= level + band : value < level;
    return (out.levelFunction & 0x01) ? !out.levelReached : out.levelReached;
}

uint64_t CTalvoModule::PulsesEmitted(int output) const {
    return output >= 0 && output < 4 ? outputs_[output].emitted : 0;
}

int64_t CTalvoModule::PulsePosition(int output) const {
    return output >= 0 && output < 4 ? outputs_[output].position : 0;
}

bool CTalvoModule::MoveRunning(int output) const { return output >= 0 && output < 4 && outputs_[output].running; }

void CTalvoModule::WriteStatusBlock(const std::array<uint8_t, 2>& levels) {
    uint8_t* b = &sram_[SR_STATUS];
    zei::ZeiPutU16(b + ST_INPUTS, static_cast<uint16_t>((levels[0] & 0x0F) | ((levels[1] & 0x0F) << 4)));
    uint16_t nibbles = 0;
    for (int o = 0; o < 4; ++o) {
        const uint8_t type = outputType_[o];
        uint16_t n = 0;
        if (outputs_[o].on) n |= 0x1;
        if (type >= 3 && type <= 6 && outputs_[o].on) n |= 0x2;
        if (type == 1 || type == 2) n |= 0x8;
        nibbles = static_cast<uint16_t>(nibbles | (n << (4 * o)));
    }
    zei::ZeiPutU16(b + ST_OUTPUTS, nibbles);
    for (int s = 0; s < 4; ++s) {
        zei::ZeiPutU32(b + ST_D1 + 8 * s, slots_[s].d1);
        zei::ZeiPutU32(b + ST_D2 + 8 * s, slots_[s].d2);
        b[ST_SLOT_BITS + s] = slots_[s].status;
        b[ST_OUT_BITS + s] = outputs_[s].status;
    }
}

// Leaves out the input and output words ahead of D1, and copies what the last scan published
// without advancing time.
void CTalvoModule::AppendIoImage(std::vector<uint8_t>& out) const {
    // The input data block (40 bytes) as the base controller sees it.
    out.insert(out.end(), sram_.begin() + SR_STATUS + ST_D1, sram_.begin() + SR_STATUS + SR_STATUS_SIZE);
}

} // namespace talvo::sim
