#pragma once
// The module's two data blocks as the PLC program sees them: which words and bits of the input
// block (module -> controller, 20 words) and of the output block (controller -> module, 24 words)
// carry something for each input function and output assignment, and how those locations are
// named: by position in the block on an IO controller base, by V-memory address when the block is
// mapped, as an offset from an unspecified start "n" when it is not.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigValidator.h"
#include "config/IOConfigBlock.h"

// How locations are written. `fixed` (IO controller base) names them dwX4, bY17, ...; otherwise
// each block is written at its V address, or as "n+offset" while its address is unset (negative).
struct CItemForm {
    bool fixed = false;
    int32_t inputAddress = MAP_ADDRESS_UNSET;
    int32_t outputAddress = MAP_ADDRESS_UNSET;

    static CItemForm Fixed() { return CItemForm{true, MAP_ADDRESS_UNSET, MAP_ADDRESS_UNSET}; }
    static CItemForm Plc(int32_t inputAddress, int32_t outputAddress) {
        return CItemForm{false, inputAddress, outputAddress};
    }
};

// The item lines ("V2010-2011 = Current Count") of one function slot or output: those in the
// input data block and those in the output data block, each in list order.
struct CItemLines {
    std::vector<std::string> input;
    std::vector<std::string> output;
};

// Items of function slot 0..3 (none for an empty slot or a slot outside 0..3).
CItemLines BuildFunctionItems(const CIOConfigBlock& io, int slot, const CItemForm& form);
// Items of output 0..3 by its assignment; a discrete output by the data mode of its driving
// function (none for an output outside 0..3).
CItemLines BuildOutputItems(const CIOConfigBlock& io, int output, const CItemForm& form);

// A typed start address: blanks trimmed, leading "V"/"v" letters dropped, then one octal number
// (blanks before it allowed, reading stops at the first non-octal character). MAP_ADDRESS_UNSET
// when there is no octal digit, for a sign, or beyond MAP_ADDRESS_MAX.
int32_t ReadMapAddress(std::string_view text);
// "V%o" of an address, as the dialog's edit shows a stored one.
std::string MapAddressText(int32_t address);
// "V%o-%o" of the first and last word of a block of `words` words at `address`; empty when the
// address is unset.
std::string MapRangeText(int32_t address, unsigned words);
// MapRangesOverlap: config/ConfigValidator.h (the map rule belongs to the configuration's rules).
