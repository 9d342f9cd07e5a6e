#include "core/ModuleTransfer.h"

#include <algorithm>
#include <cstring>

#include "config/Captions.h"
#include "links/SharedRamLink.h"

namespace {

constexpr const char* MSG_OLD_FIRMWARE = "Old firmware! Sorry, cannot read config...";
constexpr const char* MSG_READ_ERROR = "Error reading configuration!";
constexpr const char* MSG_UNSUPPORTED =
    "The configuration format read from the module is unsupported by this version of TalvoWB.\n"
    "You might need to update the module's operating system by pressing 'Update OS'.";
constexpr const char* MSG_CORRUPTED = "Configuration was corrupted!";
constexpr const char* MSG_WRITE_ERROR = "Error writing configuration to module!";
constexpr uint32_t READ_PAUSE_MS = 6; // after each read command

} // namespace

uint32_t PiecesOf(unsigned blocks) { return std::max(1u, (std::min(blocks, unsigned(CFG_IMAGE_BLOCKS)) + 1) / 2); }

CModuleTransfer::CModuleTransfer(CModuleLink& link, CConfigStore& store, CModuleState& state, IUiHost& ui,
                                 CEventLoop& loop, CMessageTarget* owner)
    : link_(link), store_(store), state_(state), ui_(ui), loop_(loop), owner_(owner) {}

void CModuleTransfer::Message(const char* text) { ui_.MessageBox(owner_, text, CAPTION_DEFAULT, MB_OK); }

void CModuleTransfer::Progress(uint32_t done) {
    progress_.done = std::min(done, progress_.total);
    ui_.KeepAlive(progress_);
}

void WaitKeepingAlive(IUiHost& ui, IClock& clock, uint32_t ms, const CProgress& progress) {
    const int64_t end = clock.MonotonicMs() + ms;
    for (;;) {
        ui.KeepAlive(progress);
        const int64_t left = end - clock.MonotonicMs();
        if (left <= 0) return;
        clock.Sleep(uint32_t(std::min<int64_t>(left, KEEP_ALIVE_MS)));
    }
}

void CModuleTransfer::Pause(uint32_t ms) { WaitKeepingAlive(ui_, loop_.Clock(), ms, progress_); }

uint32_t CModuleTransfer::CommandRepeats() const {
    auto* link = dynamic_cast<const CSharedRamLink*>(&link_);
    return link != nullptr ? link->CommandRepeats() : 0;
}

bool CModuleTransfer::CommandTaken(uint8_t command) {
    uint8_t result = 0;
    return link_.SendCommand(command, &result) == 0 && result != CMD_RESULT_REFUSED;
}

bool CModuleTransfer::ModuleHoldsImage(unsigned total, bool equalDecides, uint32_t progressBase) {
    constexpr int READ_BACK_ATTEMPTS = 3;
    for (int attempt = 0; attempt < READ_BACK_ATTEMPTS; ++attempt) {
        const uint32_t repeats = CommandRepeats();
        const bool same = ReadBackOnce(total, progressBase);
        if (CommandRepeats() == repeats || (same && equalDecides)) return same;
    }
    return false;
}

bool CModuleTransfer::ReadBackOnce(unsigned total, uint32_t progressBase) {
    const uint8_t zero = 0;
    uint8_t piece[SR_PIECE_SIZE];
    const uint8_t* image = store_.Image();
    if (link_.WriteSharedRAM(SR_BLOCK_INDEX, 1, &zero) != 0) return false;
    for (unsigned i = 0; i < std::max(total, 1u) && i < CFG_IMAGE_BLOCKS; i += 2) {
        if (!CommandTaken(i == 0 ? CMD_CONFIG_READ_FIRST : CMD_CONFIG_READ_NEXT)) return false;
        Pause(READ_PAUSE_MS);
        if (link_.ReadSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, piece) != 0) return false;
        // Blocks past the total are not part of the configuration.
        const size_t bytes = std::min<size_t>(SR_PIECE_SIZE, (total - std::min(total, i)) * CFG_BLOCK_SIZE);
        if (std::memcmp(piece, image + i * CFG_BLOCK_SIZE, bytes) != 0) return false;
        Progress(progressBase + i / 2 + 1);
    }
    return true;
}

ETransferResult CModuleTransfer::SelectModule(uint16_t address) {
    link_.StopModePolling();
    link_.StopScanTimePolling();
    link_.commStatusWindow = nullptr;
    link_.SetModuleAddress(address);
    link_.RefreshModuleMode();
    return Read();
}

ETransferResult CModuleTransfer::Read() {
    CBusyScope busy(ui_, owner_);
    CEventLoop::CTimerHold noTicks(loop_);
    progress_ = {};
    ui_.KeepAlive(progress_); // the host shows the operation before its first request
    return ReadPieces();
}

ETransferResult CModuleTransfer::ReadPieces() {
    CModuleLink& link = link_;
    enum { DONE, READ_ERROR, UNSUPPORTED } outcome = DONE;

    link.RefreshModuleMode();
    const uint32_t repeats = CommandRepeats();
    std::memset(state_.info, 0, sizeof state_.info);
    const uint8_t mode = link.moduleMode; // the booter command below reads the mode again
    if (mode != MODE_PROGRAM && mode != MODE_RUN) {
        // Startup, Boot or unknown: only the booter can answer.
        store_.Reset(true);
        store_.ClearImage();
        link.SendCommand(CMD_READ_BOOTER_VERSION, nullptr);
        link.ReadSharedRAM(SR_BOOTER_VERSION, 4, state_.info + INFO_OFF_BOOTER_VERSION);
        // A mode that could not be read is a failed read, not a module without a configuration:
        // say so, or the fresh configuration would pass for the module's.
        if (mode == MODE_UNKNOWN) {
            Message(MSG_READ_ERROR);
            return TRANSFER_FAILED;
        }
        return TRANSFER_NOTHING;
    }
    uint8_t support = 0;
    if (link.ReadSharedRAM(SR_TRANSFER_SUPPORT, 1, &support) != 0) {
        // Nothing was read: the configuration stays as it was, and it is not the module's.
        Message(MSG_READ_ERROR);
        return TRANSFER_FAILED;
    }
    if (support == 0) {
        store_.Reset(true);
        state_.oldFirmware = 1;
        Message(MSG_OLD_FIRMWARE);
        return TRANSFER_FAILED;
    }
    state_.oldFirmware = 0;
    store_.Reset(true);
    store_.ClearImage();

    const uint8_t zero = 0;
    uint8_t* image = store_.Image();
    uint16_t total = 0;
    if (link.WriteSharedRAM(SR_BLOCK_INDEX, 1, &zero) != 0) {
        outcome = READ_ERROR;
    } else {
        // A read command the module did not carry out leaves an earlier piece in the window.
        const bool taken = CommandTaken(CMD_CONFIG_READ_FIRST);
        Pause(READ_PAUSE_MS);
        if (link.ReadSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, image) != 0 || !taken) {
            outcome = READ_ERROR;
        } else {
            int rc = store_.CheckHeader(&total, nullptr);
            if (rc == DECODE_UNSUPPORTED)
                outcome = UNSUPPORTED;
            else if (rc != DECODE_OK)
                outcome = READ_ERROR;
        }
    }
    if (outcome == DONE) {
        progress_.total = PiecesOf(total);
        Progress(1);
        bool failed = false;
        for (unsigned i = 2; i < total && i < CFG_IMAGE_BLOCKS; i += 2) {
            const bool taken = CommandTaken(CMD_CONFIG_READ_NEXT);
            Pause(READ_PAUSE_MS);
            if (link.ReadSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, image + i * CFG_BLOCK_SIZE) != 0 || !taken)
                failed = true;
            Progress(i / 2 + 1);
        }
        if (failed) outcome = READ_ERROR;
    }
    // A command sent twice may have run twice and skipped a piece: then the image counts only
    // when a second reading, itself without a command sent twice, gives the same bytes.
    if (outcome == DONE && CommandRepeats() != repeats && !ModuleHoldsImage(total, false, 0)) outcome = READ_ERROR;
    if (outcome == DONE) {
        int rc = store_.Decode();
        if (rc == DECODE_UNSUPPORTED) {
            outcome = UNSUPPORTED;
        } else if (rc != DECODE_OK) {
            store_.Reset(true);
            Message(MSG_CORRUPTED);
            return TRANSFER_FAILED;
        }
    }
    if (outcome != DONE) {
        store_.Reset(true);
        Message(outcome == UNSUPPORTED ? MSG_UNSUPPORTED : MSG_READ_ERROR);
        return TRANSFER_FAILED;
    }
    link.SendCommand(CMD_READ_INFO, nullptr);
    link.ReadSharedRAM(SR_DATA_WINDOW, MODULE_INFO_SIZE, state_.info);
    if (link.isIoController == 0) state_.outputReadState = QueryOutputReads();
    return TRANSFER_DONE;
}

ETransferResult CModuleTransfer::Write() {
    CBusyScope busy(ui_, owner_);
    CEventLoop::CTimerHold noTicks(loop_);
    progress_ = {};
    ui_.KeepAlive(progress_);
    return WritePieces();
}

ETransferResult CModuleTransfer::WritePieces() {
    CModuleLink& link = link_;
    link.RefreshModuleMode();
    // Outside Program mode nothing is sent; a mode that could not be read is a failed write.
    if (link.moduleMode == MODE_UNKNOWN) {
        Message(MSG_WRITE_ERROR);
        return TRANSFER_FAILED;
    }
    if (state_.oldFirmware != 0 || link.moduleMode != MODE_PROGRAM) return TRANSFER_NOTHING;

    store_.Encode();
    const uint32_t repeats = CommandRepeats();
    const unsigned total = store_.TotalBlocks();
    const uint32_t pieces = PiecesOf(total);
    progress_.total = 2 * pieces; // written, then read back
    const uint8_t* image = store_.Image();
    const uint8_t zero = 0;
    // A command the module did not carry out means it did not take the piece: reported like a
    // piece that could not be written, so an incomplete write is never shown as a success.
    if (link.WriteSharedRAM(SR_BLOCK_INDEX, 1, &zero) != 0 ||
        link.WriteSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, image) != 0 || !CommandTaken(CMD_CONFIG_WRITE_FIRST)) {
        Message(MSG_WRITE_ERROR);
        return TRANSFER_FAILED;
    }
    Progress(1);
    bool failed = false;
    for (unsigned i = 2; i < total && i < CFG_IMAGE_BLOCKS; i += 2) {
        if (link.WriteSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, image + i * CFG_BLOCK_SIZE) != 0 ||
            !CommandTaken(CMD_CONFIG_WRITE_NEXT)) {
            failed = true;
            Message(MSG_WRITE_ERROR);
        }
        Progress(i / 2 + 1);
    }
    if (!CommandTaken(CMD_CONFIG_WRITE_END)) {
        failed = true;
        Message(MSG_WRITE_ERROR);
    }
    if (failed) return TRANSFER_FAILED;
    // A command sent twice may have stored a piece twice: the write counts only when the module
    // reads back what was sent. Without such a command the module holds the image, and a
    // read-back that agrees decides even if it sent one twice itself.
    const bool exact = CommandRepeats() == repeats;
    if (!ModuleHoldsImage(total, exact, pieces)) {
        Message(MSG_WRITE_ERROR);
        return TRANSFER_FAILED;
    }
    return TRANSFER_DONE;
}

int QueryOutputReads(CModuleLink& link) {
    uint8_t result = 0;
    uint8_t state[4] = {};
    if (link.SendCommand(CMD_QUERY_OUTPUT_READS, &result) != 0 || result != 0 ||
        link.ReadSharedRAM(SR_DATA_WINDOW, 4, state) != 0)
        return OUTPUT_READS_UNKNOWN;
    if (state[0] == 0xFF && state[1] == 0xFF) return OUTPUT_READS_NOT_APPLICABLE;
    return state[2];
}

int SetOutputReads(CModuleLink& link, int enable) {
    const uint8_t value = enable ? 1 : 0;
    link.WriteSharedRAM(SR_DATA_WINDOW, 1, &value);
    link.SendCommand(CMD_SET_OUTPUT_READS, nullptr);
    return QueryOutputReads(link);
}

int CModuleTransfer::QueryOutputReads() { return ::QueryOutputReads(link_); }

int CModuleTransfer::SetOutputReads(int enable) { return ::SetOutputReads(link_, enable); }
