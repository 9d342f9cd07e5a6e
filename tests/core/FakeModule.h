#pragma once
// An in-memory module link for the main window's tests: a 256-byte shared RAM and a small module
// that carries out the commands of the protocol the moment the command byte is written.
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "links/ModuleProtocol.h"
#include "links/SharedRamLink.h"

class CFakeModuleLink : public CSharedRamLink {
public:
    explicit CFakeModuleLink(CEventLoop& loop) : CSharedRamLink(loop), clock_(loop.Clock()) {
        ram[SR_MODE] = MODE_PROGRAM;
        ram[SR_TRANSFER_SUPPORT] = 1;
        isIoController = 1;
        basePlatform = 2;
    }

    // Device side.
    int deviceOpen = 1;
    int selectResult = 1;
    int selectCalls = 0;
    std::vector<uint16_t> modules{0x0001};
    std::string typeName = "Fake PLC";

    // Module side.
    uint8_t ram[SR_SIZE] = {};
    std::array<uint8_t, 16384> stored{}; // the module's configuration image
    uint8_t info[MODULE_INFO_SIZE] = {};
    uint8_t hwInfo[HW_INFO_SIZE] = {0x31, 0x41, 0x78, 0x56, 0x34, 0x02};
    uint8_t booterAt17[4] = {0, 9, 3, 0};
    uint8_t booterAt123[4] = {};
    uint8_t outputReads[4] = {0, 0, 1, 0};
    uint32_t doTestResult = 0x0000C0DE;
    bool entersBoot = true; // CMD_ENTER_BOOT puts the module into Boot mode
    // After CMD_FINISH_OS_UPDATE the module stays this long in Startup before Program mode.
    uint32_t restartMs = 0;
    // The final command byte for a command (default 0 = done); a missing code is also done.
    std::map<uint8_t, uint8_t> answers;
    // A request sent twice: when this says so for a command, the module carries it out twice and
    // the link counts a re-send; `resendOnly` counts the re-send without the second run.
    std::function<bool(uint8_t command)> sentTwice;
    bool resendOnly = false;
    uint32_t resends = 0;
    uint32_t ResendCount() const override { return resends; }
    // Command bytes sent the way the ZEI link sends them, once per send: what becomes of a send of
    // `command` — 'l' the request is lost, 'a' only its answer is lost, 'L' the answer comes late,
    // 0 all is well. While unset, the link re-sends on its own (sentTwice).
    std::function<char(uint8_t command)> commandFate;
    uint32_t LateAnswerMs() const override { return commandFate ? 300 : 0; }
    // Every access answers this late (the clock passes it).
    uint32_t latencyMs = 0;
    // Called before every raw access ('r' or 'w'); a nonzero result fails it with that code.
    std::function<int(char op, uint16_t address, uint8_t count)> fault;

    // `command` is not carried out: the module answers 0xFF, or (failHandshake) every read of the
    // command byte after it fails, so the handshake gives up.
    void DoNotCarryOut(uint8_t command, bool failHandshake) {
        if (!failHandshake) {
            answers[command] = CMD_RESULT_REFUSED;
            return;
        }
        fault = [this, command](char op, uint16_t a, uint8_t) {
            return op == 'r' && a == SR_COMMAND && !commands.empty() && commands.back() == command ? 0x8006 : 0;
        };
    }

    // What happened.
    std::vector<uint8_t> commands;
    std::vector<std::pair<uint16_t, int>> writes, reads;
    struct Record {
        uint16_t address;
        uint32_t offset;
        uint8_t length;
    };
    std::vector<Record> records;
    std::vector<uint8_t> firmware; // the image assembled from the records
    bool erased = false;
    uint8_t validate[20] = {};
    bool validated = false;

    int CountOf(uint8_t command) const {
        int n = 0;
        for (uint8_t c : commands) n += c == command;
        return n;
    }
    bool WroteAnything() const { return !writes.empty(); }

    int SelectDevice() override {
        ++selectCalls;
        return selectResult;
    }
    int IsDeviceOpen() override { return deviceOpen; }
    int ReadModuleList(uint16_t* addresses) override {
        size_t n = std::min<size_t>(modules.size(), MODULE_LIST_MAX);
        for (size_t i = 0; i < n; ++i) addresses[i] = modules[i];
        return int(n);
    }
    void GetAddressLabel(std::string& t) override { t = "Module Address"; }
    void GetAddressText(std::string& t) override { t = "00 11 22 33 44 55"; }
    void GetDeviceTypeName(std::string& t) override { t = typeName; }

protected:
    int RawWrite(uint16_t address, uint8_t count, const uint8_t* data) override {
        writes.emplace_back(address, count);
        if (latencyMs != 0) clock_.Sleep(latencyMs);
        if (int rc = fault ? fault('w', address, count) : 0) return rc;
        if (address + count > SR_SIZE) return 0x8001;
        std::memcpy(ram + address, data, count);
        if (address == SR_COMMAND && count == 1) {
            Execute(data[0]);
            if (sentTwice && sentTwice(data[0])) {
                ++resends;
                if (!resendOnly) Execute(data[0]);
            }
        }
        return 0;
    }
    int RawRead(uint16_t address, uint8_t count, uint8_t* data) override {
        reads.emplace_back(address, count);
        if (restartAt_ >= 0 && clock_.MonotonicMs() >= restartAt_) {
            ram[SR_MODE] = MODE_PROGRAM;
            restartAt_ = -1;
        }
        if (latencyMs != 0) clock_.Sleep(latencyMs);
        if (int rc = fault ? fault('r', address, count) : 0) return rc;
        if (address + count > SR_SIZE) return 0x8001;
        std::memcpy(data, ram + address, count);
        return 0;
    }

    ESendOutcome RawWriteOnce(uint16_t address, uint8_t count, const uint8_t* data, int& rc) override {
        if (!commandFate) return CSharedRamLink::RawWriteOnce(address, count, data, rc);
        const char fate = address == SR_COMMAND && count == 1 ? commandFate(data[0]) : 0;
        if (fate == 'l') {
            writes.emplace_back(address, count);
            rc = 0x8006;
            return SEND_NO_ANSWER;
        }
        if ((rc = RawWrite(address, count, data)) != 0) return SEND_FAILED;
        if (fate != 'a' && fate != 'L') return SEND_ANSWERED;
        lateDue_ = fate == 'L';
        rc = 0x8006;
        return SEND_NO_ANSWER;
    }
    ESendOutcome LateAnswer() override { return std::exchange(lateDue_, false) ? SEND_ANSWERED : SEND_NO_ANSWER; }

private:
    IClock& clock_;
    bool lateDue_ = false;
    int64_t restartAt_ = -1;
    uint8_t* Window() { return ram + SR_DATA_WINDOW; }

    void Execute(uint8_t command) {
        commands.push_back(command);
        uint8_t& mode = ram[SR_MODE];
        uint8_t& piece = ram[SR_BLOCK_INDEX];
        switch (command) {
        case CMD_GOTO_PROGRAM: mode = MODE_PROGRAM; break;
        case CMD_GOTO_RUN: mode = MODE_RUN; break;
        case CMD_ENTER_BOOT:
            if (entersBoot) mode = MODE_BOOT;
            break;
        case CMD_CONFIG_READ_FIRST: piece = 0; [[fallthrough]];
        case CMD_CONFIG_READ_NEXT:
            std::memcpy(Window(), stored.data() + 128 * (piece & 0x7F), 128);
            ++piece;
            break;
        case CMD_CONFIG_WRITE_FIRST: piece = 0; [[fallthrough]];
        case CMD_CONFIG_WRITE_NEXT:
            std::memcpy(stored.data() + 128 * (piece & 0x7F), Window(), 128);
            ++piece;
            break;
        case CMD_READ_INFO: std::memcpy(Window(), info, sizeof info); break;
        case CMD_READ_BOOTER_VERSION:
            std::memcpy(ram + SR_BOOTER_VERSION, booterAt17, 4);
            std::memcpy(ram + SR_BOOTER_VERSION_2, booterAt123, 4);
            break;
        case CMD_READ_HW_INFO: std::memcpy(Window(), hwInfo, sizeof hwInfo); break;
        case CMD_QUERY_OUTPUT_READS: std::memcpy(Window(), outputReads, 4); break;
        case CMD_SET_OUTPUT_READS: outputReads[2] = Window()[0]; break;
        case CMD_DO_TEST: std::memcpy(Window(), &doTestResult, 4); break;
        case CMD_ERASE_OS: erased = true; break;
        case CMD_OS_CHUNK: TakeRecord(); break;
        case CMD_VALIDATE_OS:
            std::memcpy(validate, ram + RecordAddress(), sizeof validate);
            validated = true;
            break;
        case CMD_FINISH_OS_UPDATE:
            mode = restartMs == 0 ? MODE_PROGRAM : MODE_STARTUP;
            if (restartMs != 0) restartAt_ = clock_.MonotonicMs() + restartMs;
            break;
        default: break;
        }
        auto it = answers.find(command);
        ram[SR_COMMAND] = it == answers.end() ? 0 : it->second;
    }

    // A booter newer than 0.9.2 takes its records at 123, an older one at 17; the version the
    // booter goes by is the one at 17, or at 123 when 17 holds none.
    uint16_t RecordAddress() const {
        const uint8_t* v = booterAt17;
        if (!(v[0] | v[1] | v[2] | v[3])) v = booterAt123;
        return VersionNumber(v) >= 0x90003 ? SR_BOOTER_VERSION_2 : SR_BOOTER_VERSION;
    }

    void TakeRecord() {
        const uint16_t at = RecordAddress();
        const uint8_t* r = ram + at;
        uint32_t offset = uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 24;
        records.push_back({at, offset, r[4]});
        if (firmware.size() < offset + r[4]) firmware.resize(offset + r[4]);
        std::memcpy(firmware.data() + offset, r + 5, r[4]);
    }
};
