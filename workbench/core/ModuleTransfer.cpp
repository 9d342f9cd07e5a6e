#include "core/ModuleTransfer.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <vector>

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

namespace {

constexpr unsigned IMAGE_PIECES = CFG_IMAGE_SIZE / SR_PIECE_SIZE;
constexpr int WINDOW_TRIES = 3; // a reading or a window write may be repeated at will
constexpr int FIRST_COMMAND_TRIES = 3;
constexpr int READ_READINGS = 6; // a Read Module: the first reading and up to five more
constexpr int READ_BACK_READINGS = 3;
constexpr int WRITE_PASSES = 6;             // a write that sent a command twice and was not taken whole
constexpr uint32_t WRITE_AGAIN_DOUBTS = 12; // more commands sent twice in a pass: no pass again
constexpr int STALE_READINGS = 2;           // readings in a row that settle no further piece end the check

// Where the pieces of a reading may sit in the module's image: a set of shifts (image piece =
// position + shift), as bits offset by IMAGE_PIECES.
using CShifts = std::bitset<2 * IMAGE_PIECES>;
constexpr int SHIFT_OFFSET = int(IMAGE_PIECES);

} // namespace

// One reading of the stored image: what the window showed at each position, and how many pieces
// the command of each position may have moved the module on.
struct CModuleTransfer::SReading {
    std::vector<std::array<uint8_t, SR_PIECE_SIZE>> pieces;
    std::vector<uint8_t> have;         // the window was read
    std::vector<int> minStep, maxStep; // position 0 starts the reading: always image piece 0
    bool refused = false;
    bool ended = false; // stopped early: a command after a doubt was refused
    // No doubt about any position up to and including `position`.
    bool ExactUpTo(size_t position) const {
        for (size_t i = 0; i <= position && i < pieces.size(); ++i)
            if (!have[i] || minStep[i] != maxStep[i]) return false;
        return true;
    }
};

namespace {

// The pieces of the module's image known for certain from a set of readings. A piece is known
// where a reading leaves only one place for its position; a known piece rules out the places of
// other readings whose content differs from it, until nothing changes.
class CImageKnowledge {
public:
    template <typename Reading>
    bool Settle(const std::vector<Reading>& readings) {
        for (bool changed = true; changed;) {
            changed = false;
            for (const Reading& r : readings) {
                const size_t n = r.pieces.size();
                if (n == 0) continue;
                auto fits = [&](size_t i, int s) {
                    const int k = int(i) + s;
                    if (k < 0 || k >= int(IMAGE_PIECES)) return false;
                    return !r.have[i] || !known_[size_t(k)] ||
                        std::memcmp(pieces_[size_t(k)].data(), r.pieces[i].data(), SR_PIECE_SIZE) == 0;
                };
                std::vector<CShifts> forward(n), both(n);
                if (fits(0, 0)) forward[0].set(SHIFT_OFFSET);
                for (size_t i = 1; i < n; ++i)
                    for (int b = 0; b < int(2 * IMAGE_PIECES); ++b) {
                        if (!forward[i - 1].test(size_t(b))) continue;
                        for (int step = r.minStep[i]; step <= r.maxStep[i]; ++step) {
                            const int s = b - SHIFT_OFFSET + step - 1;
                            if (s + SHIFT_OFFSET >= 0 && s + SHIFT_OFFSET < int(2 * IMAGE_PIECES) && fits(i, s))
                                forward[i].set(size_t(s + SHIFT_OFFSET));
                        }
                    }
                both[n - 1] = forward[n - 1];
                for (size_t i = n - 1; i-- > 0;)
                    for (int b = 0; b < int(2 * IMAGE_PIECES); ++b) {
                        if (!forward[i].test(size_t(b))) continue;
                        for (int step = r.minStep[i + 1]; step <= r.maxStep[i + 1]; ++step) {
                            const int next = b + step - 1;
                            if (next >= 0 && next < int(2 * IMAGE_PIECES) && both[i + 1].test(size_t(next))) {
                                both[i].set(size_t(b));
                                break;
                            }
                        }
                    }
                for (size_t i = 0; i < n; ++i) {
                    // No place left: the readings contradict each other; nothing is certain.
                    if (both[i].none()) return false;
                    if (both[i].count() != 1 || !r.have[i]) continue;
                    size_t b = 0;
                    while (!both[i].test(b)) ++b;
                    const size_t k = i + b - SHIFT_OFFSET;
                    if (!known_[k]) {
                        known_[k] = true;
                        pieces_[k] = r.pieces[i];
                        changed = true;
                    }
                }
            }
        }
        return true;
    }
    bool Complete(unsigned pieces) const {
        for (unsigned k = 0; k < pieces; ++k)
            if (!known_[k]) return false;
        return true;
    }
    const uint8_t* Piece(unsigned k) const { return pieces_[k].data(); }
    unsigned Known(unsigned pieces) const {
        unsigned count = 0;
        for (unsigned k = 0; k < pieces; ++k) count += known_[k] ? 1 : 0;
        return count;
    }

private:
    std::array<std::array<uint8_t, SR_PIECE_SIZE>, IMAGE_PIECES> pieces_{};
    std::array<bool, IMAGE_PIECES> known_{};
};

// Bytes of piece `k` that belong to the first `total` blocks.
size_t PieceBytes(unsigned total, unsigned k) {
    const unsigned block = 2 * k;
    return std::min<size_t>(SR_PIECE_SIZE, size_t(total - std::min(total, block)) * CFG_BLOCK_SIZE);
}

} // namespace

uint32_t CModuleTransfer::Resends() const {
    auto* link = dynamic_cast<const CSharedRamLink*>(&link_);
    return link != nullptr ? link->ResendCount() : 0;
}

void CModuleTransfer::RefreshMode() {
    // A mode that could not be read fails the sequence: read it again first, as reading is harmless.
    link_.RefreshModuleMode();
    for (int t = 1; link_.moduleMode == MODE_UNKNOWN && t < WINDOW_TRIES; ++t) link_.RefreshModuleMode();
}

int CModuleTransfer::ReadRetried(uint16_t address, uint8_t count, uint8_t* data) {
    int rc = 0;
    for (int t = 0; t < WINDOW_TRIES; ++t)
        if ((rc = link_.ReadSharedRAM(address, count, data)) == 0) break;
    return rc;
}

int CModuleTransfer::WriteRetried(uint16_t address, uint8_t count, const uint8_t* data) {
    int rc = 0;
    for (int t = 0; t < WINDOW_TRIES; ++t)
        if ((rc = link_.WriteSharedRAM(address, count, data)) == 0) break;
    return rc;
}

void CModuleTransfer::BeginLineWatch() {
    markers_ = state_.lossyLine;
    lost_ = false;
    resendsAtStart_ = Resends();
}

bool CModuleTransfer::LineLost() const { return lost_ || Resends() != resendsAtStart_; }

void CModuleTransfer::EndLineWatch() { state_.lossyLine = LineLost(); }

ECommandEffect CModuleTransfer::LookAtCommandByte(uint8_t command, bool refusedMeansRan) {
    uint8_t value = 0;
    if (link_.ReadSharedRAM(SR_COMMAND, 1, &value) != 0) return EFFECT_CANNOT_TELL;
    // The byte still holds the command while the module carries it out, and 0xFF once it could
    // not; 0 is the end of this command or of the one before.
    if (value == command || (refusedMeansRan && value == CMD_RESULT_REFUSED)) return EFFECT_SEEN;
    return EFFECT_CANNOT_TELL;
}

uint8_t CModuleTransfer::SendMovingCommand(uint8_t command, uint8_t* result,
                                           const std::function<ECommandEffect()>& look, bool lookFirst,
                                           SCommandDelivery& delivery) {
    auto* shared = dynamic_cast<CSharedRamLink*>(&link_);
    if (shared == nullptr) {
        // A link that carries commands its own way: whatever it re-sends is its own.
        delivery = {};
        delivery.sends = 1;
        return link_.SendCommand(command, result);
    }
    const uint8_t rc = shared->SendCommandOnce(
        command, result, look, lookFirst, [this](uint32_t ms) { Pause(ms); }, delivery);
    if (delivery.lost) lost_ = true;
    return rc;
}

uint8_t CModuleTransfer::SendRepeatable(uint8_t command, uint8_t* result) {
    uint8_t rc = link_.SendCommand(command, result);
    for (int t = 1; rc != 0 && t < FIRST_COMMAND_TRIES; ++t) rc = link_.SendCommand(command, result);
    return rc;
}

bool CModuleTransfer::ReadPiece(unsigned position, SReading& r) {
    const uint8_t command = position == 0 ? CMD_CONFIG_READ_FIRST : CMD_CONFIG_READ_NEXT;
    const uint32_t repeats = CommandRepeats();
    const uint16_t resends = uint16_t(Resends());
    uint8_t result = 0;
    uint8_t rc = 0;
    SCommandDelivery delivery;
    delivery.sends = 1;
    if (position == 0) {
        // The first command starts the reading at piece 0 however often it runs.
        rc = SendRepeatable(command, &result);
        if (rc != 0 || result == CMD_RESULT_REFUSED) return false;
    } else {
        // On a line that loses requests or answers, a marker in the window tells whether an
        // unanswered command ran (it replaces the marker with a piece); otherwise a window that
        // no longer holds the previous piece does.
        if (!markers_ && LineLost()) markers_ = true;
        bool marked = false;
        if (markers_) {
            for (size_t i = 0; i < marker_.size(); i += 8) {
                const uint64_t bits = markerSource_();
                std::memcpy(marker_.data() + i, &bits, 8);
            }
            marked = WriteRetried(SR_DATA_WINDOW, uint8_t(marker_.size()), marker_.data()) == 0;
        }
        const uint8_t* previous = !r.have.empty() && r.have.back() ? r.pieces.back().data() : nullptr;
        auto look = [&]() {
            const ECommandEffect byte = LookAtCommandByte(command, true);
            if (byte == EFFECT_SEEN) return byte;
            uint8_t window[SR_PIECE_SIZE];
            if (link_.ReadSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, window) != 0) return EFFECT_CANNOT_TELL;
            if (marked) return std::memcmp(window, marker_.data(), marker_.size()) == 0 ? EFFECT_NOT_SEEN : EFFECT_SEEN;
            if (previous != nullptr && std::memcmp(window, previous, SR_PIECE_SIZE) != 0) return EFFECT_SEEN;
            return EFFECT_CANNOT_TELL; // the piece may be the same as the one before
        };
        rc = SendMovingCommand(command, &result, look, marked, delivery);
        if (rc == 0 && result == CMD_RESULT_REFUSED) {
            // After a command that may have run more than once, the module may be past the
            // image's last piece: the reading ends here, and the others settle the rest.
            if (!delivery.once || CommandRepeats() != repeats || !r.ExactUpTo(position - 1)) {
                r.ended = true;
                return true;
            }
            return false;
        }
    }
    int minStep = 1, maxStep = 1;
    if (position > 0 && (rc != 0 || !delivery.once)) {
        // Sent again, it may have run once per send and per request the transport sent again; a
        // failed handshake may not have run at all.
        minStep = rc == 0 ? 1 : 0;
        maxStep =
            delivery.once ? 1 : std::max(2, std::min(delivery.sends + int(uint16_t(uint16_t(Resends()) - resends)), 4));
    }
    Pause(READ_PAUSE_MS);
    std::array<uint8_t, SR_PIECE_SIZE> piece{};
    bool have = false;
    for (int t = 0; t < WINDOW_TRIES && !have; ++t)
        have = link_.ReadSharedRAM(SR_DATA_WINDOW, SR_PIECE_SIZE, piece.data()) == 0;
    r.pieces.push_back(piece);
    r.have.push_back(have ? 1 : 0);
    r.minStep.push_back(minStep);
    r.maxStep.push_back(maxStep);
    return true;
}

CModuleTransfer::EReadBack CModuleTransfer::ReadBack(unsigned total, const uint8_t* expect, bool equalDecides,
                                                     int readings, uint32_t progressBase, const SReading* first,
                                                     uint8_t* into) {
    const unsigned n = PiecesOf(total);
    std::vector<SReading> taken;
    if (first != nullptr) taken.push_back(*first);
    CImageKnowledge knowledge;
    unsigned lastKnown = 0;
    int stale = 0;
    for (;;) {
        if (!taken.empty()) {
            if (!knowledge.Settle(taken)) return READ_BACK_UNKNOWN;
            const unsigned known = knowledge.Known(n);
            stale = taken.size() > 1 && known <= lastKnown ? stale + 1 : 0;
            lastKnown = known;
            if (stale >= STALE_READINGS) return READ_BACK_UNKNOWN;
            if (knowledge.Complete(n)) {
                bool same = true;
                for (unsigned k = 0; k < n; ++k) {
                    if (into != nullptr)
                        std::memcpy(into + size_t(k) * SR_PIECE_SIZE, knowledge.Piece(k), SR_PIECE_SIZE);
                    if (expect != nullptr &&
                        std::memcmp(knowledge.Piece(k), expect + size_t(k) * SR_PIECE_SIZE, PieceBytes(total, k)) != 0)
                        same = false;
                }
                return same ? READ_BACK_SAME : READ_BACK_DIFFERS;
            }
        }
        if (int(taken.size()) >= readings) return READ_BACK_UNKNOWN;
        SReading r;
        const uint8_t zero = 0;
        if (WriteRetried(SR_BLOCK_INDEX, 1, &zero) != 0) return READ_BACK_UNKNOWN;
        for (unsigned i = 0; i < n; ++i) {
            if (!ReadPiece(i, r)) return READ_BACK_UNKNOWN;
            if (r.ended) break;
            // A piece read without any doubt that is not the one sent: the module holds another image.
            if (expect != nullptr && r.ExactUpTo(i) &&
                std::memcmp(r.pieces[i].data(), expect + size_t(i) * SR_PIECE_SIZE, PieceBytes(total, i)) != 0)
                return READ_BACK_DIFFERS;
            Progress(progressBase + i + 1);
        }
        if (equalDecides && expect != nullptr) {
            bool equal = true;
            for (unsigned i = 0; i < n && equal; ++i)
                equal = r.have[i] &&
                    std::memcmp(r.pieces[i].data(), expect + size_t(i) * SR_PIECE_SIZE, PieceBytes(total, i)) == 0;
            if (equal) return READ_BACK_SAME;
        }
        taken.push_back(std::move(r));
    }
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
    BeginLineWatch();
    const ETransferResult result = ReadPieces();
    EndLineWatch();
    return result;
}

ETransferResult CModuleTransfer::ReadPieces() {
    CModuleLink& link = link_;
    enum { DONE, READ_ERROR, UNSUPPORTED } outcome = DONE;

    RefreshMode();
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
    if (ReadRetried(SR_TRANSFER_SUPPORT, 1, &support) != 0) {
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
    SReading first;
    if (WriteRetried(SR_BLOCK_INDEX, 1, &zero) != 0) {
        outcome = READ_ERROR;
    } else if (!ReadPiece(0, first) || !first.have[0]) {
        // A read command the module did not carry out leaves an earlier piece in the window.
        outcome = READ_ERROR;
    } else {
        std::memcpy(image, first.pieces[0].data(), SR_PIECE_SIZE);
        int rc = store_.CheckHeader(&total, nullptr);
        if (rc == DECODE_UNSUPPORTED)
            outcome = UNSUPPORTED;
        else if (rc != DECODE_OK)
            outcome = READ_ERROR;
    }
    if (outcome == DONE) {
        progress_.total = PiecesOf(total);
        Progress(1);
        // A piece that cannot be read, or a command sent twice, leaves the loop going to its end;
        // the pieces are then settled with further readings.
        bool refused = false;
        for (unsigned p = 1; p < PiecesOf(total) && !refused; ++p) {
            refused = !ReadPiece(p, first);
            if (first.ended) break;
            Progress(p + 1);
        }
        if (refused || ReadBack(total, nullptr, false, READ_READINGS, 0, &first, image) != READ_BACK_SAME)
            outcome = READ_ERROR;
    }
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
    BeginLineWatch();
    const ETransferResult result = WritePieces();
    EndLineWatch();
    return result;
}

ETransferResult CModuleTransfer::WritePieces() {
    CModuleLink& link = link_;
    RefreshMode();
    // Outside Program mode nothing is sent; a mode that could not be read is a failed write.
    if (link.moduleMode == MODE_UNKNOWN) {
        Message(MSG_WRITE_ERROR);
        return TRANSFER_FAILED;
    }
    if (state_.oldFirmware != 0 || link.moduleMode != MODE_PROGRAM) return TRANSFER_NOTHING;

    store_.Encode();
    const unsigned total = store_.TotalBlocks();
    const uint32_t pieces = PiecesOf(total);
    progress_.total = 2 * pieces; // written, then read back
    for (int pass = 0; pass < WRITE_PASSES; ++pass) {
        uint32_t doubts = 0;
        if (!WriteOnce(total, doubts)) return TRANSFER_FAILED;
        // The write counts only when the module reads back what was sent. Without a command sent
        // twice the module holds the image, and a read-back that agrees decides.
        const EReadBack check =
            ReadBack(total, store_.Image(), doubts == 0, READ_BACK_READINGS, pieces, nullptr, nullptr);
        if (check == READ_BACK_SAME) return TRANSFER_DONE;
        // A command sent twice may have stored a piece twice: the image is sent again, while a
        // pass has a fair chance to get through (few commands sent twice). A module that holds
        // another image after an exact write did not take it.
        if (check != READ_BACK_DIFFERS || doubts == 0 || doubts > WRITE_AGAIN_DOUBTS) break;
    }
    Message(MSG_WRITE_ERROR);
    return TRANSFER_FAILED;
}

bool CModuleTransfer::WriteCommandTaken(uint8_t command) {
    const uint32_t repeats = CommandRepeats();
    uint8_t result = 0;
    if (SendRepeatable(command, &result) != 0) return false;
    // Sent twice, the command ran at least once: its second run may be the one refused (the end
    // of a write already ended). The read-back decides.
    return result != CMD_RESULT_REFUSED || CommandRepeats() != repeats;
}

bool CModuleTransfer::WriteOnce(unsigned total, uint32_t& doubts) {
    const uint8_t* image = store_.Image();
    const uint8_t zero = 0;
    doubts = 0;
    failedPieces_.clear();
    // A command the module did not carry out means it did not take the piece: reported like a
    // piece that could not be written, so an incomplete write is never shown as a success. The
    // first and the last command may run twice without harm (the first starts the image again,
    // the last is refused the second time); a piece's command may not.
    if (WriteRetried(SR_BLOCK_INDEX, 1, &zero) != 0 || WriteRetried(SR_DATA_WINDOW, SR_PIECE_SIZE, image) != 0 ||
        !WriteCommandTaken(CMD_CONFIG_WRITE_FIRST)) {
        failedPieces_.push_back(0);
        Message(MSG_WRITE_ERROR);
        return false;
    }
    Progress(1);
    bool failed = false;
    auto look = [this]() { return LookAtCommandByte(CMD_CONFIG_WRITE_NEXT, false); };
    for (unsigned i = 2; i < total && i < CFG_IMAGE_BLOCKS; i += 2) {
        bool taken = WriteRetried(SR_DATA_WINDOW, SR_PIECE_SIZE, image + i * CFG_BLOCK_SIZE) == 0;
        if (taken) {
            uint8_t result = 0;
            SCommandDelivery delivery;
            taken = SendMovingCommand(CMD_CONFIG_WRITE_NEXT, &result, look, false, delivery) == 0;
            if (!delivery.once) ++doubts;
            // Sent twice, the command ran at least once: its second run may be the one refused
            // (a piece past the image's last). The read-back decides.
            if (taken && result == CMD_RESULT_REFUSED && delivery.once) taken = false;
        }
        if (!taken) {
            failed = true;
            failedPieces_.push_back(i / 2);
            Message(MSG_WRITE_ERROR);
        }
        Progress(i / 2 + 1);
    }
    if (!WriteCommandTaken(CMD_CONFIG_WRITE_END)) {
        failed = true;
        Message(MSG_WRITE_ERROR);
    }
    return !failed;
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
