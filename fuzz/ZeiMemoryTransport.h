#pragma once
// An in-memory transport for the ZEI library, installed in place of its socket transport (through
// the engine's transport table) by the fuzz targets and the library's tests: replies come from a
// script (the fuzz input) or from a live peer function, requests are checked and kept, and the
// library's millisecond clock (installed with it) only moves when the library waits, so a time-out
// costs no real time.
//
// Script: a sequence of records, each `flags u8, length u16 (little-endian), bytes`. Every read
// of the library takes the next record:
//   SCRIPT_PAUSE      nothing arrives on this read (the library waits; its clock moves on)
//   SCRIPT_SEQUENCE   the record's bytes 3..4 become the sequence of the last request sent
//   SCRIPT_FRAME      the length field and CRC are made to fit the record's bytes
//   SCRIPT_MAGIC      bytes 0..2 become 'M' 'A' 'A'
//   SCRIPT_FOREIGN    the datagram comes from another sender than the record's device
// so that the fuzzer reaches the reply decoders and still controls every byte it wants to.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zeimem {

constexpr uint8_t SCRIPT_PAUSE = 0x01;
constexpr uint8_t SCRIPT_SEQUENCE = 0x02;
constexpr uint8_t SCRIPT_FRAME = 0x04;
constexpr uint8_t SCRIPT_MAGIC = 0x08;
constexpr uint8_t SCRIPT_FOREIGN = 0x10;
constexpr size_t SCRIPT_MAX_DATAGRAM = 1600;

// Replaces the script and forgets the requests; the clock keeps running. Installs the transport
// and its clock in the library (they stay until Remove).
void SetScript(const uint8_t* data, size_t size);

// Gives the library its socket transport and system clock back.
void Remove();

// A live peer in place of the script: called with each request sent, it appends the reply
// datagrams. Every datagram handed to the library, and every empty read, is recorded in the
// script form (see Recorded), so a live exchange can be kept as a fuzz seed.
using Peer = std::function<void(const uint8_t* packet, size_t n, std::vector<std::vector<uint8_t>>& replies)>;
// Installs the transport like SetScript.
void SetPeer(Peer peer);
const std::vector<uint8_t>& Recorded();

// The requests sent since the last SetScript/SetPeer (as sent, possibly scrambled).
const std::vector<std::vector<uint8_t>>& Sent();

// The library's clock (ms) as the transport keeps it.
uint32_t Now();
// Makes every reading of the clock move it on by `ms` (0: only waits move it). The serial line
// of the library waits on its own, against this clock.
void SetClockStep(uint32_t ms);
// Moves the clock on by `ms`.
void Advance(uint32_t ms);

// A live peer's reply that arrives only once the clock has reached `at` (a late reply).
void QueueAt(uint32_t at, std::vector<uint8_t> datagram);

} // namespace zeimem
