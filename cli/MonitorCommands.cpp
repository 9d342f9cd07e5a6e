// monitor and output: the module in Run mode, live. monitor prints its inputs, outputs and function
// values (scaled as the configuration's scalings say, the raw values beside them) with a time
// stamp; output commands an output and its control bits as the Monitor I/O window's "Output
// Functions" page does, through the same logic (COutputCommand).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Commands.h"
#include "Interrupt.h"
#include "OnlineSession.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/Outputs.h"
#include "config/Scaling.h"
#include "iomap/OutputCommand.h"
#include "links/ModuleBlocks.h"
#include "platform/Clock.h"

namespace talvo::cli {

namespace {

const char* const SLOT_NAMES[IO_SLOT_COUNT] = {"Ch1/Fn1", "Ch1/Fn2", "Ch2/Fn1", "Ch2/Fn2"};

// Joins four bytes, lowest first, into a signed number: FE FF FF FF gives -2. The bytes are
// widened to unsigned before shifting, because a top byte of 0x80 or more would not fit a signed
// int after the shift by 24. Nothing checks the length, so the caller must have bytes up to `at` +
// 3.
int32_t StatusWord32(const uint8_t* s, size_t at) {
    return int32_t(uint32_t(s[at]) | uint32_t(s[at + 1]) << 8 | uint32_t(s[at + 2]) << 16 | uint32_t(s[at + 3]) << 24);
}

// These words go into the "function" field of the JSON lines, so changing one changes the output
// that scripts read. CMonitorPrinter asks only for configured slots, so "none" does not occur
// there; a type without a case becomes "unknown".
const char* FunctionName(const CInputFunction* f) {
    if (!f) return "none";
    switch (f->type) {
    case IFT_COUNTER: return "counter";
    case IFT_QUAD_COUNTER: return "quadCounter";
    case IFT_PULSE_CATCH: return "pulseCatch";
    case IFT_EDGE_TIMER: return "edgeTimer";
    case IFT_DUAL_EDGE_TIMER: return "dualEdgeTimer";
    default: return "unknown";
    }
}

// Now as "2026-12-24T14:50:01.123Z".
std::string TimeStamp() { return IsoUtcTime(SystemClock().WallMs()); }

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". Other text, the empty one included, passes unchanged.
std::string CsvField(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The form is chosen once per run and decides both what a line looks like and whether a header is
// printed.
enum class EFormat { Text, Json, Csv };

// A value the module delivers in the scaling's output format, in the scaling's units: the single
// precision number, the integer with its implied decimal places, or the BCD digits likewise.
std::string ValueInUnits(const CScaling& scaling, int32_t v) {
    char text[64];
    const uint8_t f = scaling.format;
    // A float is left to the scaling, since the 32 bits of `v` are then not an integer and the
    // digit arithmetic below would make nonsense of them.
    if (f == FORMAT_FLOAT) return scaling.FormatValue(v);
    int64_t n = v;
    // The range test relies on the BCD formats having neighbouring values from FORMAT_BCD to
    // FORMAT_BCD_X100. A format inserted between them would be read as BCD too.
    if (f >= FORMAT_BCD && f <= FORMAT_BCD_X100) {
        n = 0;
        // Takes the eight digits from the highest nibble down, so 0x00001234 becomes the number
        // 1234. The shift is done unsigned so that a set top bit is not carried into the digits.
        for (int shift = 28; shift >= 0; shift -= 4) {
            const unsigned digit = (uint32_t(v) >> shift) & 0xF;
            if (digit > 9) return scaling.FormatValue(v); // not BCD: as the PLC sees it
            n = n * 10 + digit;
        }
    }
    // The implied decimal places: 1234 is shown as 123.4 in an X10 format, as 12.34 in an X100
    // format and as 1234 in the others. BCD and integer share this step because `n` is a plain
    // number by now.
    const int places = f == FORMAT_INTEGER_X10 || f == FORMAT_BCD_X10 ? 1
        : f == FORMAT_INTEGER_X100 || f == FORMAT_BCD_X100            ? 2
                                                                      : 0;
    if (places == 0)
        std::snprintf(text, sizeof text, "%lld", (long long)n);
    else
        std::snprintf(text, sizeof text, "%.*f", places, double(n) / (places == 1 ? 10.0 : 100.0));
    return text;
}

// One sample of the status block as a line of the chosen form.
class CMonitorPrinter {
public:
    // The configuration is only pointed to, not owned, and must outlive the printer. It may be
    // null; then no slot counts as configured and the lines hold just the time, inputs and
    // outputs.
    CMonitorPrinter(const CIOConfigBlock* io, EFormat format) : io_(io), format_(format) {}

    // Gives four fixed columns and five for each configured slot. Line must write the same fields
    // in the same order and skip slots by the same Configured test, or the rows no longer fit the
    // header.
    void Header() {
        if (format_ != EFormat::Csv) return;
        std::string line = "time,ch1Inputs,ch2Inputs,outputs";
        for (int s = 0; s < IO_SLOT_COUNT; ++s) {
            if (!Configured(s)) continue;
            const std::string n = SLOT_NAMES[s];
            line += "," + n + " value," + n + " units," + n + " d1," + n + " d2," + n + " status";
        }
        std::printf("%s\n", line.c_str());
    }

    // Reads bytes 0 to 41 of `s`, the last being the status of slot 3, so the block must be at
    // least 42 bytes long. `fresh` is false when no update arrived since the previous sample: JSON
    // then gets "stale" and text a closing remark, while a CSV row carries no sign of it.
    void Line(const uint8_t* s, bool fresh) {
        const std::string time = TimeStamp();
        // Bits 0 to 3 are terminals A to D of channel 1 and bits 4 to 7 those of channel 2. For
        // example 0x25 gives "A-C-" and "-B--": a set bit shows its letter, a clear one a dash in
        // the same place.
        const unsigned terminals = unsigned(s[0]) | unsigned(s[1]) << 8;
        std::string channels[2];
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 4; ++t) channels[c] += (terminals >> (4 * c + t)) & 1 ? char('A' + t) : '-';
        // Each output has a nibble here, output 0 in the lowest, and bit 0 of the nibble says
        // whether it is on. 0x0901 therefore gives "0-2-".
        const unsigned outputs = unsigned(s[2]) | unsigned(s[3]) << 8;
        std::string outText;
        for (int o = 0; o < 4; ++o) outText += (outputs >> (4 * o)) & 1 ? char('0' + o) : '-';

        Json j;
        std::string line;
        if (format_ == EFormat::Json) {
            j["time"] = time;
            if (!fresh) j["stale"] = true;
            j["inputs"] = {{"ch1", channels[0]}, {"ch2", channels[1]}};
            Json outs = Json::array();
            for (int o = 0; o < 4; ++o) {
                // JSON also tells bit 3 of the nibble, as "pulse", which the text and CSV forms
                // leave out. A nibble of 9 is on with pulse; a nibble of 8 is pulse only and shows
                // as a dash in the other forms.
                const unsigned nibble = (outputs >> (4 * o)) & 0xF;
                outs.push_back({{"output", o}, {"on", (nibble & 1) != 0}, {"pulse", (nibble & 8) != 0}});
            }
            j["outputs"] = outs;
            // Created before the slots are visited, so a module without a configured slot still
            // gives an empty array and not a missing key.
            j["functions"] = Json::array();
        } else if (format_ == EFormat::Csv) {
            line = time + "," + channels[0] + "," + channels[1] + "," + outText;
        } else {
            line = time + "  in Ch1 " + channels[0] + " Ch2 " + channels[1] + "  out " + outText;
        }
        for (int slot = 0; slot < IO_SLOT_COUNT; ++slot) {
            if (!Configured(slot)) continue;
            // Each slot takes eight bytes from byte 6 on, D1 before D2, and the one-byte statuses
            // follow from byte 38. Slot 2 thus has D1 at 22, D2 at 26 and its status at 40.
            const int32_t d1 = StatusWord32(s, size_t(6 + 8 * slot)), d2 = StatusWord32(s, size_t(10 + 8 * slot));
            const unsigned status = s[38 + slot];
            // May be null for a slot without a scaling; the value is then the plain D1 and there
            // are no units.
            const CScaling* scaling = io_->Scaling(slot);
            // A pulse catch has no value to show, so its value and units stay empty. JSON and text
            // leave them out, but CSV still writes two empty fields to keep the columns in step
            // with the header.
            const bool pulseCatch = io_->Function(slot)->type == IFT_PULSE_CATCH;
            // The module delivers D1 in the scaling's output format already.
            std::string valueText = pulseCatch ? "" : scaling ? ValueInUnits(*scaling, d1) : std::to_string(d1);
            const std::string units = scaling && !pulseCatch ? scaling->Units() : "";
            if (format_ == EFormat::Json) {
                Json f = {{"slot", SLOT_NAMES[slot]}, {"function", FunctionName(io_->Function(slot))}};
                if (!pulseCatch) {
                    char* end = nullptr;
                    // Only text that is a number up to its last character becomes a JSON number,
                    // which is what the test of `end` decides; anything else is kept as a string.
                    // A whole number loses its decimals, so "12.00" is written as 12 and "12.50"
                    // as 12.5.
                    const double v = std::strtod(valueText.c_str(), &end);
                    if (!valueText.empty() && *end == 0) {
                        if (v == double(int64_t(v)) && v > -9e15 && v < 9e15)
                            f["value"] = int64_t(v);
                        else
                            f["value"] = v;
                    } else
                        f["value"] = valueText;
                    if (scaling) f["units"] = units;
                }
                // The raw words are written for every configured slot, pulse catch included, so a
                // reader can still check the scaled value against them.
                f["d1"] = d1;
                f["d2"] = d2;
                f["status"] = status;
                j["functions"].push_back(f);
            } else if (format_ == EFormat::Csv) {
                char raw[64];
                // Starts with a comma because it is appended straight after the units field. The
                // status is decimal here and in JSON, but two hexadecimal digits in the text form.
                std::snprintf(raw, sizeof raw, ",%d,%d,%u", d1, d2, status);
                line += "," + CsvField(valueText) + "," + CsvField(units) + raw;
            } else {
                char raw[80];
                std::snprintf(raw, sizeof raw, "(D1=%d D2=%d S=%02X)", d1, d2, status);
                line += std::string("  ") + SLOT_NAMES[slot] + " ";
                if (!valueText.empty()) line += valueText + (units.empty() ? "" : " " + units) + " ";
                line += raw;
            }
        }
        // The slots have been gathered in `j` until now, and dump() without an indent keeps a
        // sample on a single line, as --json promises.
        if (format_ == EFormat::Json)
            line = j.dump();
        else if (!fresh && format_ == EFormat::Text)
            line += "  (no new data)";
        std::printf("%s\n", line.c_str());
    }

private:
    // Also guards the null cases: Line uses the configuration and the slot's function without
    // further checks once this has returned true.
    bool Configured(int slot) const { return io_ && io_->Function(slot) && io_->Function(slot)->type != IFT_NONE; }
    const CIOConfigBlock* io_;
    EFormat format_;
};

// Receives the link's data notifications while the monitor runs.
class CMonitorTarget final : public CMessageTarget {
public:
    // Counts a notification with wParam 0 as a status update and one with wParam 1 as a reading of
    // the output block. They are counters, not flags, so a caller can compare two moments without
    // resetting anything.
    LRESULT OnMessage(uint32_t msg, WPARAM wParam, LPARAM) override {
        if (msg == WM_MODULE_DATA_NOTIFY && wParam == 0) ++updates;
        if (msg == WM_MODULE_DATA_NOTIFY && wParam == 1) ++outputReads;
        return 0;
    }
    int updates = 0;
    int outputReads = 0;
};

using MonitorBody = std::function<void(CModuleLink&, CIOConfigBlock*)>;

// Runs `body` as Monitor I/O would run, on a module in Run mode with a readable configuration: the
// module's pollings stopped meanwhile, and afterwards the module's reading of PLC outputs asked
// for (as the main window does when Monitor I/O closes; a suspended reading stays suspended).
int RunMonitor(COnlineSession& session, const OnlineOptions& o, const char* nothing, const MonitorBody& body,
               int* outputReads = nullptr) {
    const int code = session.Run(true, [&](COnlineSession& online) {
        if (Interrupted()) {
            PrintError("Interrupted: nothing was monitored or commanded.");
            return EXIT_INTERRUPTED;
        }
        CModuleLink& link = online.Link();
        if (link.moduleMode == MODE_UNKNOWN) {
            PrintError(std::string(nothing) + ": the module's mode could not be read.");
            return EXIT_FAILED;
        }
        if (Refused(link.moduleMode, OP_MONITOR, o, nothing, "the module is monitored in Run mode",
                    link.moduleMode == MODE_PROGRAM ? "run" : nullptr))
            return EXIT_FAILED;
        // Without the module's configuration the values cannot be named or scaled.
        if (online.SelectionFailed() || online.Module().State().oldFirmware != 0) {
            std::string why = "the module's configuration could not be read";
            if (!online.Selection().failures.empty()) why += " (" + online.Selection().failures.back() + ")";
            PrintError(std::string(nothing) + ": " + why + ", so its values cannot be named or scaled.");
            return EXIT_FAILED;
        }
        if (outputReads != nullptr) *outputReads = online.Module().State().outputReadState;
        link.StopModePolling();
        link.StopScanTimePolling();
        body(link, online.Store().IOConfig());
        if (link.isIoController == 0) online.Module().State().outputReadState = online.Module().QueryOutputReads();
        return EXIT_OK;
    });
    return code;
}

} // namespace

namespace {

// Accepts on/1/true and off/0/false in any mixture of case. On any other text it returns false and
// leaves `on` untouched. The cast to unsigned char is needed because tolower is undefined for
// negative char values.
bool ParseOnOff(const std::string& text, bool& on) {
    std::string t;
    for (char c : text) t += char(std::tolower(static_cast<unsigned char>(c)));
    if (t == "on" || t == "1" || t == "true")
        on = true;
    else if (t == "off" || t == "0" || t == "false")
        on = false;
    else
        return false;
    return true;
}

// An output that takes no command gives "none", so the messages built from this list never end in
// nothing.
std::string CommandList(const COutputCommand& c) {
    std::string list;
    for (uint8_t code : c.Commands()) list += std::string(list.empty() ? "" : ", ") + OutputCommandText(code);
    return list.empty() ? "none" : list;
}

// The options as typed. An empty string means that the option was not given, which keeps "--enable
// off" apart from no --enable at all; the numbers and on/off words are checked only when the
// command runs.
struct OutputOptions {
    int output = -1;
    std::string command, msb, p[3];
    bool send[2] = {false, false};
    std::string enable, gotoPos, direction;
    bool process = false;
    bool suspendReads = false;
    int waitMs = 3000;
};

} // namespace

void AddMonitorCommands(CLI::App& app, CommandSet& commands) {
    {
        auto* sub = app.add_subcommand("monitor",
                                       "Watch a module in Run mode: inputs, outputs and function values with "
                                       "time stamps (scaled values with the raw ones beside them)");
        auto o = std::make_shared<OnlineOptions>();
        auto count = std::make_shared<int>(0);
        auto interval = std::make_shared<int>(250);
        auto csv = std::make_shared<bool>(false);
        AddDeviceOptions(sub, *o, true);
        sub->add_option("--count", *count, "Stop after this many samples (default: until Ctrl-C)")
            ->check(CLI::Range(0, std::numeric_limits<int>::max()));
        sub->add_option("--interval", *interval, "Milliseconds between samples (default 250)")
            ->check(CLI::Range(50, 60000));
        auto* json = sub->add_flag("--json", o->json, "One JSON object per line");
        sub->add_flag("--csv", *csv, "Comma-separated values with a header row")->excludes(json);
        commands.Add(sub, [o, count, interval, csv] {
            if (!CheckDevice(*o)) return EXIT_FAILED;
            CatchInterrupts();
            COnlineSession session(*o);
            bool outputFailed = false;
            const EFormat format = o->json ? EFormat::Json : *csv ? EFormat::Csv : EFormat::Text;
            const int code = RunMonitor(session, *o, "Nothing to monitor", [&](CModuleLink&, CIOConfigBlock* io) {
                CMonitorPrinter printer(io, format);
                CModuleBlocks blocks = session.Module().Blocks();
                CMonitorTarget target;
                session.Module().StartMonitor(&target);
                printer.Header();
                for (int n = 0; (*count == 0 || n < *count) && !Interrupted(); ++n) {
                    const int seen = target.updates;
                    for (int waited = 0; waited < *interval && !Interrupted(); waited += 50)
                        session.Loop().RunFor(uint32_t(std::min(50, *interval - waited)));
                    if (Interrupted()) break;
                    printer.Line(blocks.Status(), target.updates != seen);
                    // A standard output that fails ends the monitor; main reports it.
                    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
                        outputFailed = true;
                        break;
                    }
                }
                session.Module().StopMonitor();
            });
            (void)outputFailed;
            // Ctrl-C is the way a monitor without --count ends: no failure.
            return code;
        });
    }
    {
        auto* sub = app.add_subcommand(
            "output",
            "Command an output of a module in Run mode as a PLC program does through the output data block: "
            "a command code, its parameters, and the control bits");
        auto o = std::make_shared<OnlineOptions>();
        auto oo = std::make_shared<OutputOptions>();
        AddDeviceOptions(sub, *o, true);
        sub->add_option("--output", oo->output, "The output 0 .. 3")->required()->check(CLI::Range(0, 3));
        sub->add_option("--command", oo->command,
                        "The command code, e.g. 0x20 (without: list the commands the output takes)");
        sub->add_option("--msb", oo->msb, "The command's MSB (\"File Number\" of 0x14 and 0x15)");
        sub->add_option("--p1", oo->p[0], "Parameter 1 (decimal, 0x hexadecimal, leading 0 octal)");
        sub->add_option("--p2", oo->p[1], "Parameter 2");
        sub->add_option("--p3", oo->p[2], "Parameter 3 (in the scaling's units where the output has a scaling)");
        sub->add_flag("--send-p1", oo->send[0],
                      "Store Parameter 1 at once (the \"!\" button) without processing the command");
        sub->add_flag("--send-p2", oo->send[1], "Store Parameter 2 at once (the \"!\" button)");
        sub->add_option("--enable", oo->enable, "Control bit \"Enable Output\": on or off");
        sub->add_option("--goto", oo->gotoPos,
                        "Control bit \"Goto Position\": on (stores Parameter 3 as the position) or off");
        sub->add_option("--direction", oo->direction, "Control bit \"Direction\": on or off");
        sub->add_flag("--process", oo->process,
                      "Raise \"Process Command\" with the whole command, wait for "
                      "\"Command Complete\" or \"Command Error\", then lower it");
        sub->add_option("--wait", oo->waitMs, "Milliseconds to wait for the module's answer (default 3000)")
            ->check(CLI::Range(100, 60000));
        sub->add_flag("--suspend-reads", oo->suspendReads,
                      "Suspend the module's reading of PLC outputs first (they would "
                      "overwrite the command); it stays suspended");
        sub->add_flag("--json", o->json, "The output's status as one JSON object");
        commands.Add(sub, [o, oo] {
            if (!CheckDevice(*o)) return EXIT_FAILED;
            bool on[3] = {};
            const std::string* bits[3] = {&oo->enable, &oo->gotoPos, &oo->direction};
            const char* names[3] = {"--enable", "--goto", "--direction"};
            for (int i = 0; i < 3; ++i)
                if (!bits[i]->empty() && !ParseOnOff(*bits[i], on[i])) {
                    PrintError(std::string(names[i]) + " " + *bits[i] + ": expected on or off");
                    return EXIT_FAILED;
                }
            int64_t code = -1, msb = -1;
            if (!oo->command.empty() && (!ParseCommandInteger(oo->command, code) || code < 0 || code > 255)) {
                PrintError("--command " + oo->command + ": expected a command code such as 0x20");
                return EXIT_FAILED;
            }
            if (!oo->msb.empty() && (!ParseCommandInteger(oo->msb, msb) || msb < 0 || msb > 255)) {
                PrintError("--msb " + oo->msb + ": expected 0 .. 255");
                return EXIT_FAILED;
            }
            const bool needsCommand = oo->process || oo->send[0] || oo->send[1] || !oo->msb.empty() ||
                !oo->p[0].empty() || !oo->p[1].empty() || !oo->p[2].empty() || !oo->gotoPos.empty();
            if (needsCommand && code < 0 && !(oo->gotoPos == "off" && !oo->process)) {
                PrintError("--command is needed for the parameters, --goto on and --process.");
                return EXIT_FAILED;
            }
            CatchInterrupts();
            COnlineSession session(*o);
            int result = EXIT_OK;
            int readState = OUTPUT_READS_NOT_APPLICABLE;
            const int rc = RunMonitor(
                session, *o, "Nothing was commanded",
                [&](CModuleLink& link, CIOConfigBlock* io) {
                    auto fail = [&](const std::string& text) {
                        PrintError(text);
                        result = EXIT_FAILED;
                    };
                    COutputCommand command(io, oo->output);
                    if (oo->suspendReads && link.isIoController == 0) {
                        const int reads = session.Module().SetOutputReads(0);
                        if (reads != OUTPUT_READS_SUSPENDED && reads != OUTPUT_READS_NOT_APPLICABLE) {
                            fail("Nothing was commanded: the module's reading of PLC outputs could not be suspended.");
                            return;
                        }
                        if (reads == OUTPUT_READS_SUSPENDED)
                            std::printf("The module's reading of PLC outputs is suspended (it stays so).\n");
                    }
                    if (!oo->suspendReads && readState == OUTPUT_READS_ENABLED)
                        PrintError(
                            "Note: the module reads the PLC's outputs, which may overwrite this command "
                            "(--suspend-reads suspends that).");
                    CModuleBlocks blocks = session.Module().Blocks();
                    CMonitorTarget target;
                    // The polling starts with a reading of the output block, so what is changed below is the
                    // module's block; a read-back still pending is let through first.
                    session.Module().StartMonitor(&target);
                    for (int waited = 0;
                         (target.outputReads == 0 || blocks.ReadBackPending()) && waited < oo->waitMs && !Interrupted();
                         waited += 50)
                        session.Loop().RunFor(50);
                    if (Interrupted()) {
                        session.Module().StopMonitor();
                        result = EXIT_INTERRUPTED;
                        PrintError("Interrupted: nothing was commanded.");
                        return;
                    }
                    if (target.outputReads == 0) {
                        session.Module().StopMonitor();
                        fail("Nothing was commanded: the module's output block could not be read.");
                        return;
                    }
                    uint8_t* block = blocks.Outputs();
                    auto settle = [&] {
                        // The link writes a changed block on its next tick and reads it back on the one after.
                        for (int i = 0; i < 4; ++i) session.Loop().RunFor(MONITOR_POLL_MS);
                    };
                    bool ok = true;
                    if (code >= 0) {
                        if (!command.Choose(uint8_t(code), block)) {
                            const char* text = OutputCommandText(uint8_t(code));
                            fail("Output " + std::to_string(oo->output) + " (" + command.Title() +
                                 ") does not take command " + (text ? std::string(text) : oo->command) +
                                 "; it takes: " + CommandList(command) + ".");
                            ok = false;
                        }
                        if (ok && msb >= 0 && !command.SetMsb(uint8_t(msb))) {
                            fail("--msb: command " + std::string(OutputCommandText(uint8_t(code))) +
                                 " has no MSB field.");
                            ok = false;
                        }
                        for (int i = 0; ok && i < 3; ++i)
                            if (!oo->p[i].empty() && !command.SetParameterText(i, oo->p[i])) {
                                fail("--p" + std::to_string(i + 1) + ": command " + OutputCommandText(uint8_t(code)) +
                                     " has no Parameter " + std::to_string(i + 1) + ".");
                                ok = false;
                            }
                        for (int i = 0; ok && i < 2; ++i)
                            if (oo->send[i] && !command.SendParameter(i, block)) {
                                fail("--send-p" + std::to_string(i + 1) + ": " +
                                     (command.Error().empty() ? "Parameter " + std::to_string(i + 1) +
                                              " has no \"!\" button with this command."
                                                              : command.Error()));
                                ok = false;
                            }
                    }
                    const EOutputControl controls[3] = {OUTPUT_ENABLE, OUTPUT_GOTO, OUTPUT_DIRECTION};
                    for (int i = 0; ok && i < 3; ++i) {
                        if (bits[i]->empty()) continue;
                        if (!command.SetControl(controls[i], on[i], block)) {
                            fail(std::string(names[i]) + ": " +
                                 (command.ControlEnabled(controls[i])
                                      ? command.Error()
                                      : "output " + std::to_string(oo->output) + " (" + command.Title() +
                                          ") has no \"" + OutputControlLabel(controls[i]) + "\" bit."));
                            ok = false;
                        }
                    }
                    bool complete = false, error = false;
                    if (ok && oo->process) {
                        if (!command.SetControl(OUTPUT_PROCESS, true, block)) {
                            fail("--process: " +
                                 (command.ControlEnabled(OUTPUT_PROCESS)
                                      ? command.Error()
                                      : "output " + std::to_string(oo->output) + " takes no command."));
                            ok = false;
                        } else {
                            settle();
                            for (int waited = 0; waited < oo->waitMs && !Interrupted(); waited += 50) {
                                const auto status = command.Status(blocks.Status());
                                error = status[4].on;
                                complete = status[5].on;
                                if (error || complete) break;
                                session.Loop().RunFor(50);
                            }
                            command.SetControl(OUTPUT_PROCESS, false, block);
                        }
                    }
                    settle();
                    session.Module().StopMonitor();
                    const auto status = command.Status(blocks.Status());
                    if (o->json) {
                        Json j = {{"output", oo->output},
                                  {"title", command.Title()},
                                  {"commands", Json::array()},
                                  {"status", Json::object()},
                                  {"control", Json::object()}};
                        for (uint8_t c : command.Commands()) j["commands"].push_back(OutputCommandText(c));
                        for (const auto& b : status)
                            if (b.enabled) j["status"][b.label] = b.on;
                        for (int c = 0; c < OUTPUT_CONTROL_COUNT; ++c)
                            if (command.ControlEnabled(EOutputControl(c)))
                                j["control"][OutputControlLabel(EOutputControl(c))] =
                                    command.ControlState(EOutputControl(c), block);
                        std::printf("%s\n", j.dump(2).c_str());
                    } else {
                        std::printf("Output %d: %s\n", oo->output, command.Title().c_str());
                        std::printf("Commands: %s\n", CommandList(command).c_str());
                        std::string line;
                        for (const auto& b : status)
                            if (b.enabled)
                                line += std::string(line.empty() ? "" : ", ") + b.label + " " + (b.on ? "on" : "off");
                        std::printf("Status: %s\n", line.empty() ? "none" : line.c_str());
                    }
                    if (!ok) return;
                    if (Interrupted()) {
                        PrintError("Interrupted: the command was sent; \"Process Command\" was lowered again.");
                        result = EXIT_INTERRUPTED;
                    } else if (oo->process && error) {
                        fail("The module answered \"Command Error\" to " +
                             std::string(OutputCommandText(uint8_t(code))) + ".");
                    } else if (oo->process && !complete) {
                        // A move (Load Table of a pulse profile) answers once its last pulse is out.
                        bool active = false;
                        for (const auto& b : status)
                            active = active || (b.enabled && b.on && std::string(b.label) == "Output Active");
                        fail("The module did not answer \"Command Complete\" within " + std::to_string(oo->waitMs) +
                             " ms" +
                             (active ? ": the output is still active (a move answers when it has ended; --wait MS "
                                       "waits longer)."
                                     : "."));
                    } else if (oo->process) {
                        std::printf("Command %s done on output %d (Command Complete).\n",
                                    OutputCommandText(uint8_t(code)), oo->output);
                    }
                },
                &readState);
            return rc == EXIT_OK ? result : rc;
        });
    }
}

} // namespace talvo::cli
