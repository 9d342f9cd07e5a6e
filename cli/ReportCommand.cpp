// report: the memory map report of a configuration.
#include <cstdio>

#include "Commands.h"
#include "config/ConfigStore.h"
#include "config/IOConfigBlock.h"
#include "iomap/IOMapItems.h"
#include "iomap/MemoryMapReport.h"

namespace talvo::cli {

namespace {

// An address option as the IO Map window reads its edit; "none" is unmapped. Nothing when the text
// holds no address, so a typo is reported instead of silently unmapping the block.
bool ReadAddressOption(const std::string& text, int32_t& address) {
    if (text == "none") {
        address = MAP_ADDRESS_UNSET;
        return true;
    }
    // ReadMapAddress reports unreadable text with the same value that stands for unmapped, so
    // "none" has to be handled before this call. On false, `address` has already been overwritten.
    address = ReadMapAddress(text);
    return address != MAP_ADDRESS_UNSET;
}

} // namespace

void AddReportCommand(CLI::App& app, CommandSet& commands) {
    auto* sub =
        app.add_subcommand("report", "The memory map report of a configuration (TAB-indented, CR LF line ends)");
    struct Options {
        std::string file, input, output, out;
        bool ioController = false;
    };
    // Shared with the action below, which runs after this function has returned and reads the
    // values the parser stored here.
    auto o = std::make_shared<Options>();
    sub->add_option("FILE", o->file, "The .twb (or exported .json) file")->required();
    sub->add_option("--input", o->input, "Start of the input data map (e.g. V2000), or none; default: the file's");
    sub->add_option("--output", o->output, "Start of the output data map, or none; default: the file's");
    sub->add_flag("--io-controller", o->ioController, "The fixed form of a base run by an IO controller");
    sub->add_option("-o", o->out, "Write the report to this file instead of standard output");
    commands.Add(sub, [o] {
        // Checked before anything is loaded or written, because the report would otherwise replace
        // the configuration it was made from.
        if (SameFile(o->file, o->out)) {
            PrintError(o->out + ": is the input file; nothing was written (give another -o)");
            return EXIT_FAILED;
        }
        CConfigStore store;
        std::string error;
        if (!LoadConfig(o->file, store, error)) {
            PrintError(error);
            return EXIT_FAILED;
        }
        const CIOConfigBlock* io = store.IOConfig();
        if (!io) {
            PrintError(o->file + ": the configuration has no IO configuration");
            return EXIT_FAILED;
        }
        // Starts from the addresses in the file, and each option given replaces just its own: with
        // --input V2000 alone, the output map stays where the file puts it.
        CItemForm form = CItemForm::Plc(io->inputMapAddress, io->outputMapAddress);
        if (o->ioController) {
            // The fixed form takes no map addresses, so the options are refused and not silently
            // ignored. This also means that the two overrides below never touch a fixed form.
            if (!o->input.empty() || !o->output.empty()) {
                PrintError("--io-controller has no map addresses; leave out --input and --output");
                return EXIT_FAILED;
            }
            form = CItemForm::Fixed();
        }
        // An empty string means that the option was not given; unmapping takes the word "none".
        if (!o->input.empty() && !ReadAddressOption(o->input, form.inputAddress)) {
            PrintError("--input: \"" + o->input + "\" is not an octal V address (use none for unmapped)");
            return EXIT_FAILED;
        }
        if (!o->output.empty() && !ReadAddressOption(o->output, form.outputAddress)) {
            PrintError("--output: \"" + o->output + "\" is not an octal V address (use none for unmapped)");
            return EXIT_FAILED;
        }
        if (!WriteOutput(o->out, BuildMemoryMapReport(*io, form), error)) {
            PrintError(error);
            return EXIT_FAILED;
        }
        return EXIT_OK;
    });
}

} // namespace talvo::cli
