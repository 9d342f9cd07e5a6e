#pragma once
// The module's configuration transfers (Read Module, Write Module with its read-back), the
// output-read commands and the selection of a module, outside any window. The main window runs
// them; the command line, the soak and the benchmarks drive the same code.
//
// A sequence runs on the windows' thread from start to end, as the wire protocol wants it. While
// it runs it is a long operation of its owner window (IUiHost::BeginBusy): the host lets no user
// input reach the windows and runs no event-loop message, and the sequence holds the loop's timers
// (CEventLoop::CTimerHold), so no polling tick can come in between. After every piece and in
// every pause it calls IUiHost::KeepAlive with the pieces done of the pieces to do, so the windows
// keep painting and a progress indication can follow it.
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "config/ConfigStore.h"
#include "links/ModuleLink.h"
#include "links/ModuleProtocol.h"
#include "links/SharedRamLink.h"
#include "platform/EventLoop.h"
#include "platform/UiHost.h"

// What the main window keeps across the sequences.
struct CModuleState {
    // Set when the module said it cannot transfer its configuration; Write Module sends nothing
    // while it is set. Starts set, so only a module found able by a Read Module is written.
    int oldFirmware = 1;
    uint8_t info[MODULE_INFO_SIZE] = {};
    int outputReadState = OUTPUT_READS_NOT_APPLICABLE;
    // The last transfer lost a request or an answer: the next one marks the data window before
    // every read command (see CModuleTransfer::ReadPiece), as the line is likely to lose more.
    bool lossyLine = false;
};

enum ETransferResult {
    // The store holds what the module holds (after a read, or a write the module read back).
    TRANSFER_DONE,
    // Nothing to transfer and nothing wrong: a module outside Program and Run read as a fresh
    // configuration, or a write outside Program mode (nothing sent).
    TRANSFER_NOTHING,
    // A failure was reported to the person: the store is not what the module holds.
    TRANSFER_FAILED,
};

// The module's reading of PLC outputs over `link`: -2 not applicable, -1 unknown, 0 suspended,
// 1 enabled; the switch answers the state that follows.
int QueryOutputReads(CModuleLink& link);
int SetOutputReads(CModuleLink& link, int enable);

class CModuleTransfer {
public:
    // `owner` is the window the sequence belongs to: the parent of its messages, and the window
    // kept busy while it runs (may be null).
    CModuleTransfer(CModuleLink& link, CConfigStore& store, CModuleState& state, IUiHost& ui, CEventLoop& loop,
                    CMessageTarget* owner);

    // Read Module: the store is reset and filled from the module; messages on failure.
    ETransferResult Read();
    // Write Module: in Program mode, with a module able to transfer, the store's image is sent
    // and read back; a message for every failure.
    ETransferResult Write();
    // The module's reading of PLC outputs: -2 not applicable, -1 unknown, 0 suspended, 1 enabled.
    int QueryOutputReads();
    int SetOutputReads(int enable);
    // The pieces (0-based, 128 bytes each) the last pass of a write did not get into the module.
    const std::vector<unsigned>& FailedPieces() const { return failedPieces_; }
    // Makes the module at `address` the link's module and reads its configuration (Read). The mode
    // and scan-time pollings are stopped and the communication status window cleared first; the
    // caller starts them again for its window.
    ETransferResult SelectModule(uint16_t address);

private:
    struct SReading;
    enum EReadBack { READ_BACK_SAME, READ_BACK_DIFFERS, READ_BACK_UNKNOWN };

    ETransferResult ReadPieces();
    ETransferResult WritePieces();
    // One pass of a write: false when a piece or a command failed (with a message per failure).
    // `doubts`: the commands that had to be sent twice.
    bool WriteOnce(unsigned total, uint32_t& doubts);
    // Sends a command: false when the handshake failed or the module answered 0xFF (refused).
    bool CommandTaken(uint8_t command);
    // The first and the last command of a write, which may run twice: tried again when the
    // handshake failed, and a refusal after the command was sent twice is left to the read-back.
    bool WriteCommandTaken(uint8_t command);
    // Commands the link had to send twice so far (0 for links that never send twice).
    uint32_t CommandRepeats() const;
    // A command that moves the module on by a piece, sent so that it runs once where the link can
    // see to that (CSharedRamLink::SendCommandOnce), with `look` telling whether it ran.
    uint8_t SendMovingCommand(uint8_t command, uint8_t* result, const std::function<ECommandEffect()>& look,
                              bool lookFirst, SCommandDelivery& delivery);
    // A command that may run twice without harm: sent again until its handshake ends (three tries).
    uint8_t SendRepeatable(uint8_t command, uint8_t* result);
    // Whether an unanswered command is in progress or was refused: the command byte shows it.
    ECommandEffect LookAtCommandByte(uint8_t command, bool refusedMeansRan);
    // Starts and ends what a sequence notes about the line (CModuleState::lossyLine).
    void BeginLineWatch();
    void EndLineWatch();
    bool LineLost() const;
    // Requests the link had to send again so far (0 for links that never do).
    uint32_t Resends() const;
    // Puts piece `position` of a reading into the window (CMD_CONFIG_READ_FIRST for 0, else
    // CMD_CONFIG_READ_NEXT) and reads it, the window up to three times (a reading leaves the
    // module as it is). CMD_CONFIG_READ_NEXT goes again only when the module shows that it did not
    // run (SendMovingCommand). Notes how far the command may have moved the module's piece:
    // exactly one piece, or, for a command that may have run twice or whose handshake failed, a
    // range. False when the module refused the command, or the first command did not end its
    // handshake.
    bool ReadPiece(unsigned position, SReading& reading);
    // Reads the module's stored image again, up to `readings` times, until the pieces that carry
    // its first `total` blocks are known for certain from all readings together (a command sent
    // twice during a reading leaves the position of the pieces after it open, which the content
    // of the other readings settles; two readings in a row that settle nothing more end it). With `expect`, the known image is compared with it: a
    // reading without any doubt that differs ends the check at once. `equalDecides`: a reading
    // that equals `expect` byte for byte decides (the module was sent exactly that image).
    // `first`, when given, is a reading made already; `into`, when given, receives the known
    // pieces.
    EReadBack ReadBack(unsigned total, const uint8_t* expect, bool equalDecides, int readings, uint32_t progressBase,
                       const SReading* first, uint8_t* into);
    // Writes bytes that may be written any number of times (the block index, the data window):
    // up to three tries.
    int WriteRetried(uint16_t address, uint8_t count, const uint8_t* data);
    int ReadRetried(uint16_t address, uint8_t count, uint8_t* data);
    // RefreshModuleMode, again while the mode cannot be read.
    void RefreshMode();
    // The pause after a read command: `ms` of the clock, with the windows kept painting.
    void Pause(uint32_t ms);
    void Progress(uint32_t done);
    void Message(const char* text);

    CModuleLink& link_;
    CConfigStore& store_;
    CModuleState& state_;
    IUiHost& ui_;
    CEventLoop& loop_;
    CMessageTarget* owner_;
    CProgress progress_;
    // While the line loses requests or answers, every read command after the first finds a
    // fresh marker in the data window: an unanswered command that left it there did not run.
    bool markers_ = false;
    bool lost_ = false;           // this sequence lost a request or an answer
    uint32_t resendsAtStart_ = 0; // the link's re-send count when the sequence began
    std::array<uint8_t, 16> marker_{};
    std::vector<unsigned> failedPieces_;
    std::mt19937_64 markerSource_{std::random_device{}()};
};

// Pieces of 128 bytes that carry the first `blocks` blocks of the image (at least piece 0).
uint32_t PiecesOf(unsigned blocks);

// A pause of `ms` on `clock` inside a long operation: the host is asked to paint at its start, at
// its end and at least every KEEP_ALIVE_MS between.
inline constexpr uint32_t KEEP_ALIVE_MS = 10;
void WaitKeepingAlive(IUiHost& ui, IClock& clock, uint32_t ms, const CProgress& progress);
