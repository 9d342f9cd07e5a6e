#pragma once
// The rules a configuration must keep to make sense on the module: where each input function and
// its extra inputs sit on the terminals, which scalings a function takes, how pulse outputs pair
// up, what a discrete output and its default command need, what each output record may hold, and
// that the two map ranges stay apart. One rule set for every path that takes in a configuration
// (JSON import, the file checks of the command line, Read File's warning, Configure IO).
//
// A break is reported with the field path of the configuration's JSON form
// ("io.slots[1].function.type", "io.outputs[0].default.command", "blocks[2].id").
#include <cstdint>
#include <string>
#include <vector>

class CConfigStore;
class CIOConfigBlock;

struct ConfigRuleBreak {
    std::string path;
    std::string message;

    // "path: message"
    std::string Text() const;
};

using ConfigRuleBreaks = std::vector<ConfigRuleBreak>;

// Every rule the IO configuration breaks, in the order of its fields (functions and scalings by
// slot, then outputs, then the map). Empty when it keeps them all. The last rule is Configure IO
// itself: a configuration that the other rules let through must come out of Load and Commit of
// the Configure IO working copy unchanged.
ConfigRuleBreaks ValidateIOConfig(const CIOConfigBlock& io);

// The IO configuration's rules, and those of the block list: the IO configuration is the first
// block and the only one, file numbers are unique.
ConfigRuleBreaks ValidateConfig(const CConfigStore& store);

// The text of a warning for a configuration read from a file or a module that breaks rules:
// empty when it keeps them all, else a first line and one line per break (at most `maxLines`,
// then "..."). For the main window's Read File, which still takes the file (its status reads as
// always) and shows this text in an "Attention!" box.
std::string ConfigRuleWarning(const CConfigStore& store, size_t maxLines = 8);

// Whether the input block at x (20 words) and the output block at y (24 words) share a word;
// false when either is unset (negative). Comparisons are unsigned.
bool MapRangesOverlap(int32_t x, int32_t y);
