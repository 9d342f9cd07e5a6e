// Scenario.cpp - scenario files (JSON) and the built-in demo plant.
#include "talvo/sim/Scenario.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace talvo::sim {

namespace {

using nlohmann::json;

constexpr size_t IMAGE_SIZE = 16384;
constexpr size_t TWB_HEADER = 256;
constexpr size_t SCENARIO_FILE_MAX = 4 * 1024 * 1024;

// Errors while reading a scenario carry the path of the item.
struct SScenarioError {
    std::string message;
};

// Leaves the whole parse at once; ParseScenario catches the exception and hands its text to the
// caller. Being noreturn, it can stand at the end of functions that return a value, such as Pick.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw SScenarioError{where + ": " + what}; }

// Refuses unknown keys, so a misspelled item is reported and does not silently take its default.
// It also proves that j is an object, which the readers below rely on, so it runs before any item
// is read. A new item must be added to the key list of its parser too.
void CheckKeys(const json& j, const std::string& where, std::initializer_list<const char*> keys) {
    if (!j.is_object()) Fail(where, "must be an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) Fail(where, "unknown item '" + it.key() + "'");
    }
}

// A missing key returns def without a range check. A number written as 3.0 is not an integer for
// the JSON library and is refused. The limits are compared as long long, which holds the full
// ranges of int32_t and uint32_t.
template <typename T>
T Int(const json& j, const char* key, const std::string& where, T lo, T hi, T def) {
    if (!j.contains(key)) return def;
    const json& v = j.at(key);
    if (!v.is_number_integer()) Fail(where + "." + key, "must be an integer");
    const long long x = v.get<long long>();
    if (x < static_cast<long long>(lo) || x > static_cast<long long>(hi))
        Fail(where + "." + key, "out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    return static_cast<T>(x);
}

bool Bool(const json& j, const char* key, const std::string& where, bool def) {
    if (!j.contains(key)) return def;
    if (!j.at(key).is_boolean()) Fail(where + "." + key, "must be true or false");
    return j.at(key).get<bool>();
}

std::string Str(const json& j, const char* key, const std::string& where, const std::string& def) {
    if (!j.contains(key)) return def;
    if (!j.at(key).is_string()) Fail(where + "." + key, "must be a text");
    return j.at(key).get<std::string>();
}

double Num(const json& j, const char* key, const std::string& where, double lo, double hi, double def) {
    if (!j.contains(key)) return def;
    if (!j.at(key).is_number()) Fail(where + "." + key, "must be a number");
    const double x = j.at(key).get<double>();
    // The negated form also refuses a NaN, for which both comparisons are false.
    if (!(x >= lo && x <= hi)) Fail(where + "." + key, "out of range");
    return x;
}

SVersion Version(const json& j, const char* key, const std::string& where, SVersion def) {
    if (!j.contains(key)) return def;
    const std::string s = Str(j, key, where, "");
    unsigned a, b, c;
    char tail;
    // The extra %c detects trailing text: "1.2.3" converts three fields, "1.2.3x" four. The
    // numbers are compared only after three conversions, so none is read unset. The limits match
    // the 8, 8 and 16 bits they are stored in.
    if (std::sscanf(s.c_str(), "%u.%u.%u%c", &a, &b, &c, &tail) != 3 || a > 255 || b > 255 || c > 65535)
        Fail(where + "." + key, "must be a version MAJOR.MINOR.BUILD");
    return {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint16_t>(c)};
}

// Returns the position of the text in the list, and callers use that position as a stored code.
// Reordering a list therefore changes what a scenario means. An empty text matches no name, so a
// caller that passes "" as the default makes its item required.
int Pick(const std::string& text, const std::string& where, std::initializer_list<const char*> names) {
    int i = 0;
    for (const char* n : names) {
        if (text == n) return i;
        ++i;
    }
    Fail(where, "unknown value '" + text + "'");
}

// Reads one counter, pulse catch or timer function. Apart from edges and multiplier, items are
// read and checked whatever the type is; EncodeFunction later stores just those that its type
// uses. Two functions may name the same slot here.
SFunctionSpec ParseFunction(const json& j, const std::string& where) {
    CheckKeys(j, where,
              {"slot", "type", "edges", "reset", "resetMode", "resetValue", "inhibit", "inhibitLevel", "capture",
               "captureEdge", "multiplier", "polarity", "minWidthUs", "outWidthMs", "timing", "freeRun"});
    SFunctionSpec f;
    f.slot = Int<int>(j, "slot", where, 0, 3, 0);
    const int type = Pick(Str(j, "type", where, ""), where + ".type",
                          {"upCounter", "downCounter", "quadCounter", "pulseCatch", "edgeTimer", "dualEdgeTimer"});
    // Up and down counters share type 1 and differ in countDown. The other positions already equal
    // their type: quadCounter 2, pulseCatch 3, edgeTimer 4, dualEdgeTimer 5.
    f.type = static_cast<uint8_t>(type <= 1 ? 1 : type);
    f.countDown = type == 1;
    if (f.type == 1)
        f.countEdges = Pick(Str(j, "edges", where, "rising"), where + ".edges", {"rising", "falling", "both"});
    if (f.type == 2) {
        // The range 1 to 4 still lets 3 through, hence the separate test. Multipliers 1, 2 and 4
        // become countEdges 0, 1 and 2, the values EncodeFunction expects for type 2.
        const int x = Int<int>(j, "multiplier", where, 1, 4, 1);
        if (x == 3) Fail(where + ".multiplier", "must be 1, 2 or 4");
        f.countEdges = x == 1 ? 0 : x == 2 ? 1 : 2;
    }
    f.reset = Bool(j, "reset", where, false);
    // The four positions 0 to 3 fill the two mode bits that EncodeFunction shifts into place, so
    // "low" is stored as 3 << 10.
    f.resetMode =
        Pick(Str(j, "resetMode", where, "rising"), where + ".resetMode", {"rising", "falling", "high", "low"});
    f.resetValue = Int<int32_t>(j, "resetValue", where, INT32_MIN, INT32_MAX, 0);
    f.inhibit = Bool(j, "inhibit", where, false);
    f.inhibitLevel = Pick(Str(j, "inhibitLevel", where, "high"), where + ".inhibitLevel", {"high", "low"});
    f.capture = Bool(j, "capture", where, false);
    f.captureEdge = Pick(Str(j, "captureEdge", where, "rising"), where + ".captureEdge", {"rising", "falling"});
    // "high" is position 0, so the comparison turns it into true.
    f.highPulses = Pick(Str(j, "polarity", where, "high"), where + ".polarity", {"high", "low"}) == 0;
    f.minWidthUs = Int<int32_t>(j, "minWidthUs", where, 1, 1000000, 25);
    f.outWidthMs = Int<int32_t>(j, "outWidthMs", where, 1, 100000, 25);
    // The position is the edge pair before encoding: "fall-fall" is 3 here and becomes 0 in the
    // image.
    f.timingEdges = Pick(Str(j, "timing", where, "rise-rise"), where + ".timing",
                         {"rise-rise", "rise-fall", "fall-rise", "fall-fall"});
    f.freeRun = Bool(j, "freeRun", where, false);
    return f;
}

// The values are plain numbers that go into the output record of the image as they are; just their
// ranges are checked here. A missing item becomes 0, so an empty object describes output 0 with
// type 0.
SOutputSpec ParseOutput(const json& j, const std::string& where) {
    CheckKeys(j, where, {"output", "type", "flags", "command", "param8", "param16", "param32"});
    SOutputSpec o;
    o.output = Int<int>(j, "output", where, 0, 3, 0);
    o.type = Int<uint8_t>(j, "type", where, 0, 8, 0);
    o.flags = Int<uint8_t>(j, "flags", where, 0, 255, 0);
    o.command = Int<uint8_t>(j, "command", where, 0, 255, 0);
    o.param8 = Int<uint8_t>(j, "param8", where, 0, 255, 0);
    o.param16 = Int<uint16_t>(j, "param16", where, 0, 65535, 0);
    o.param32 = Int<int32_t>(j, "param32", where, INT32_MIN, INT32_MAX, 0);
    return o;
}

// Returns exactly 16384 bytes or fails. The kind of file is told by its size alone: 16640 bytes
// means a header of 256 bytes in front, which is dropped without being looked at.
std::vector<uint8_t> ReadImageFile(const std::string& path, const std::string& where) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(where, "cannot open '" + path + "'");
    std::vector<uint8_t> bytes;
    char buf[4096];
    // The last short read fails but still delivers bytes, so gcount must be tested too. A file of
    // 16640 bytes takes four full reads and a fifth that fails with 256 bytes in the buffer.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buf, buf + in.gcount());
        // Testing inside the loop stops a huge file early, before it is all in memory.
        if (bytes.size() > IMAGE_SIZE + TWB_HEADER) Fail(where, "'" + path + "' is too large for an image");
    }
    if (bytes.size() == IMAGE_SIZE) return bytes;
    if (bytes.size() == IMAGE_SIZE + TWB_HEADER) return std::vector<uint8_t>(bytes.begin() + TWB_HEADER, bytes.end());
    Fail(where, "'" + path + "' is neither a 16384-byte image nor a .twb file");
}

// A configuration is one of two words, a reference to a file or a description. "fresh" keeps the
// defaults of SConfigSpec, while "empty" leads to an image of zeros in BuildConfigImage.
SConfigSpec ParseConfig(const json& j, const std::string& where, const std::string& baseDir) {
    SConfigSpec c;
    if (j.is_string()) {
        const std::string s = j.get<std::string>();
        if (s == "fresh") return c;
        if (s == "empty") {
            c.source = SConfigSpec::Source::Empty;
            return c;
        }
        Fail(where, "must be \"fresh\", \"empty\" or an object");
    }
    CheckKeys(j, where, {"name", "description", "functions", "outputs", "file"});
    // A file takes precedence: other known items beside it are accepted but not read.
    if (j.contains("file")) {
        c.source = SConfigSpec::Source::File;
        c.file = Str(j, "file", where, "");
        // A relative path counts from baseDir and not from the working directory: "a.twb" with
        // baseDir "plants" opens "plants/a.twb".
        const std::string path = !c.file.empty() && c.file[0] == '/' ? c.file : baseDir + "/" + c.file;
        c.image = ReadImageFile(path, where + ".file");
        return c;
    }
    c.source = SConfigSpec::Source::Described;
    c.name = Str(j, "name", where, "");
    c.description = Str(j, "description", where, "");
    // size() counts bytes, so a character that takes two bytes in UTF-8 counts twice. The limits
    // of 16 and 96 equal the field sizes in ConfigImage.cpp, where PutText would cut a longer text
    // without a message.
    if (c.name.size() > 16) Fail(where + ".name", "at most 16 characters");
    if (c.description.size() > 96) Fail(where + ".description", "at most 96 characters");
    if (j.contains("functions")) {
        if (!j["functions"].is_array()) Fail(where + ".functions", "must be a list");
        for (size_t i = 0; i < j["functions"].size(); ++i)
            c.functions.push_back(ParseFunction(j["functions"][i], where + ".functions[" + std::to_string(i) + "]"));
    }
    if (j.contains("outputs")) {
        if (!j["outputs"].is_array()) Fail(where + ".outputs", "must be a list");
        for (size_t i = 0; i < j["outputs"].size(); ++i)
            c.outputs.push_back(ParseOutput(j["outputs"][i], where + ".outputs[" + std::to_string(i) + "]"));
    }
    return c;
}

// A signal and the terminals it drives: "pulse" and "switch" on `terminal`, "encoder" (also
// "quadrature") on `terminals` (phase A, phase B; default A and B), "output" on `terminal` from
// pulse output `output`.
SSignalSpec ParseSignal(const json& j, const std::string& where) {
    CheckKeys(
        j, where,
        {"channel", "kind", "terminal", "terminals", "frequencyHz", "reverse", "onMs", "offMs", "delayMs", "output"});
    SSignalSpec s;
    s.channel = Int<int>(j, "channel", where, 1, 2, 1);
    const int kind =
        Pick(Str(j, "kind", where, "pulse"), where + ".kind", {"pulse", "quadrature", "encoder", "switch", "output"});
    s.kind = kind == 0 ? SSignalSpec::Kind::Pulse
        : kind <= 2    ? SSignalSpec::Kind::Quadrature
        : kind == 3    ? SSignalSpec::Kind::Switch
                       : SSignalSpec::Kind::Output;
    const bool encoder = s.kind == SSignalSpec::Kind::Quadrature;
    if (encoder && j.contains("terminal"))
        Fail(where + ".terminal", "an encoder drives two terminals: give \"terminals\"");
    if (!encoder && j.contains("terminals")) Fail(where + ".terminals", "only an encoder drives two terminals");
    s.terminal = Pick(Str(j, "terminal", where, "A"), where + ".terminal", {"A", "B", "C", "D"});
    if (encoder && j.contains("terminals")) {
        const json& t = j["terminals"];
        if (!t.is_array() || t.size() != 2 || !t[0].is_string() || !t[1].is_string())
            Fail(where + ".terminals", "must be two terminals, as [\"A\", \"B\"]");
        s.terminal = Pick(t[0].get<std::string>(), where + ".terminals[0]", {"A", "B", "C", "D"});
        s.terminalB = Pick(t[1].get<std::string>(), where + ".terminals[1]", {"A", "B", "C", "D"});
        if (s.terminal == s.terminalB) Fail(where + ".terminals", "phase A and phase B need two terminals");
    }
    const bool timed = s.kind == SSignalSpec::Kind::Pulse || encoder;
    for (const char* key : {"frequencyHz", "reverse"})
        if (!timed && j.contains(key)) Fail(where + "." + key, "belongs to a pulse train or an encoder");
    for (const char* key : {"onMs", "offMs", "delayMs"})
        if (s.kind != SSignalSpec::Kind::Switch && j.contains(key)) Fail(where + "." + key, "belongs to a switch");
    if (s.kind != SSignalSpec::Kind::Output && j.contains("output"))
        Fail(where + ".output", "belongs to a signal of kind \"output\"");
    if (s.kind == SSignalSpec::Kind::Pulse && j.contains("reverse")) Fail(where + ".reverse", "belongs to an encoder");
    s.frequencyHz = Num(j, "frequencyHz", where, 0, 100000, 0);
    s.reverse = Bool(j, "reverse", where, false);
    s.onMs = Int<uint32_t>(j, "onMs", where, 0, 86400000u, s.kind == SSignalSpec::Kind::Switch ? 1 : 0);
    s.offMs = Int<uint32_t>(j, "offMs", where, 0, 86400000u, 0);
    s.delayMs = Int<uint32_t>(j, "delayMs", where, 0, 86400000u, 0);
    if (s.kind == SSignalSpec::Kind::Switch && s.onMs == 0 && s.offMs > 0)
        Fail(where + ".onMs", "a switch that blinks is closed for at least 1 ms");
    s.output = Int<int>(j, "output", where, 0, 3, 0);
    return s;
}

// Each fault is off unless the scenario names it, so an empty object means a module without
// faults.
SModuleFaults ParseModuleFaults(const json& j, const std::string& where) {
    CheckKeys(j, where,
              {"commandNeverClears", "refuseCommands", "oldFirmware", "storedImage", "stuckInBoot", "noHardwareInfo",
               "stuckSramAddress", "stuckSramMask"});
    SModuleFaults f;
    f.commandNeverClears = Bool(j, "commandNeverClears", where, false);
    if (j.contains("refuseCommands")) {
        // Two forms are accepted: true refuses all commands, a list refuses the codes in it. An
        // empty list refuses none.
        const json& r = j["refuseCommands"];
        if (r.is_boolean()) {
            f.refuseAll = r.get<bool>();
        } else if (r.is_array()) {
            for (const json& c : r) {
                // The type test comes first because get would throw on a text or a list, and the
                // message would then lack the path of the item.
                if (!c.is_number_integer() || c.get<int>() < 1 || c.get<int>() > 254)
                    Fail(where + ".refuseCommands", "command codes 1..254");
                f.refuse.push_back(static_cast<uint8_t>(c.get<int>()));
            }
        } else {
            Fail(where + ".refuseCommands", "must be true/false or a list of command codes");
        }
    }
    f.oldFirmware = Bool(j, "oldFirmware", where, false);
    const int img =
        Pick(Str(j, "storedImage", where, "ok"), where + ".storedImage", {"ok", "unsupportedVersion", "badChecksum"});
    // The cast needs the enumerators of Image to stand in the same order as the three names above.
    f.storedImage = static_cast<SModuleFaults::Image>(img);
    f.stuckInBoot = Bool(j, "stuckInBoot", where, false);
    f.noHardwareInfo = Bool(j, "noHardwareInfo", where, false);
    f.stuckSramAddress = Int<int>(j, "stuckSramAddress", where, -1, 255, -1);
    f.stuckSramMask = Int<uint8_t>(j, "stuckSramMask", where, 0, 255, 0);
    return f;
}

// Starts from the defaults of SModuleSpec and replaces what the scenario gives. Items whose
// default is taken from m, such as the versions and the serial number, keep the struct's value
// when missing. That the slot is unique is checked by ParseDevice, which sees the other modules of
// the base.
SModuleSpec ParseModule(const json& j, const std::string& where, const std::string& baseDir) {
    CheckKeys(j, where,
              {"slot", "kind", "id", "mode", "osVersion", "booterVersion", "booterAt17", "minOsVersion", "skipConfirm",
               "hwRevision", "serialNumber", "configuration", "signals", "timing", "faults"});
    SModuleSpec m;
    m.slot = Int<int>(j, "slot", where, 0, 255, 0);
    m.kind = Pick(Str(j, "kind", where, "talvo"), where + ".kind", {"talvo", "other"}) == 0 ? SModuleSpec::Kind::Talvo
                                                                                            : SModuleSpec::Kind::Other;
    if (j.contains("id")) {
        const json& id = j["id"];
        // Without the item the id stays as SModuleSpec sets it; a given list replaces it and must
        // hold at least two bytes.
        if (!id.is_array() || id.size() < 2 || id.size() > 257) Fail(where + ".id", "must be a list of 2..257 bytes");
        for (const json& b : id) {
            if (!b.is_number_integer() || b.get<int>() < 0 || b.get<int>() > 255) Fail(where + ".id", "bytes 0..255");
            m.id.push_back(static_cast<uint8_t>(b.get<int>()));
        }
    }
    // The position becomes the mode number: startup 0, program 1, run 2, boot 3.
    m.mode = static_cast<uint8_t>(
        Pick(Str(j, "mode", where, "program"), where + ".mode", {"startup", "program", "run", "boot"}));
    m.osVersion = Version(j, "osVersion", where, m.osVersion);
    m.booterVersion = Version(j, "booterVersion", where, m.booterVersion);
    m.booterAt17 = Bool(j, "booterAt17", where, true);
    m.minOsVersion = Version(j, "minOsVersion", where, m.minOsVersion);
    m.skipConfirm = Bool(j, "skipConfirm", where, false);
    m.hwRevision = Str(j, "hwRevision", where, m.hwRevision);
    // Empty is allowed beside two characters, so a scenario can take away a default revision.
    if (!m.hwRevision.empty() && m.hwRevision.size() != 2) Fail(where + ".hwRevision", "two characters or empty");
    // The limit keeps the serial number within 24 bits.
    m.serialNumber = Int<uint32_t>(j, "serialNumber", where, 0, 0xFFFFFF, m.serialNumber);
    if (j.contains("configuration")) m.config = ParseConfig(j["configuration"], where + ".configuration", baseDir);
    if (j.contains("signals")) {
        if (!j["signals"].is_array()) Fail(where + ".signals", "must be a list");
        for (size_t i = 0; i < j["signals"].size(); ++i)
            m.signals.push_back(ParseSignal(j["signals"][i], where + ".signals[" + std::to_string(i) + "]"));
    }
    if (j.contains("timing")) {
        const json& t = j["timing"];
        const std::string w = where + ".timing";
        // The timing object has its own key check and its own path, so an error reads like
        // "devices[0].bases[0].modules[1].timing.eraseMs: ...". Times left out keep their
        // defaults. The scan time alone must be at least 1.
        CheckKeys(t, w, {"commandMs", "bootEnterMs", "eraseMs", "restartMs", "scanTimeUs"});
        m.timing.commandMs = Int<uint32_t>(t, "commandMs", w, 0, 60000, m.timing.commandMs);
        m.timing.bootEnterMs = Int<uint32_t>(t, "bootEnterMs", w, 0, 60000, m.timing.bootEnterMs);
        m.timing.eraseMs = Int<uint32_t>(t, "eraseMs", w, 0, 60000, m.timing.eraseMs);
        m.timing.restartMs = Int<uint32_t>(t, "restartMs", w, 0, 60000, m.timing.restartMs);
        m.timing.scanTimeUs = Int<uint32_t>(t, "scanTimeUs", w, 1, 60000, m.timing.scanTimeUs);
    }
    if (j.contains("faults")) m.faults = ParseModuleFaults(j["faults"], where + ".faults");
    return m;
}

// Missing items become 0 or false, except lateMs, which keeps the default of SDeviceFaults. The
// loss rate is a fraction from 0 to 1, so 0.25 is valid and 25 is refused.
SDeviceFaults ParseDeviceFaults(const json& j, const std::string& where) {
    CheckKeys(j, where,
              {"lossRate", "dropEvery", "dropNext", "duplicateReplies", "lateEvery", "lateNext", "lateMs",
               "replyDelayMs", "badCrcEvery", "badCrcNext", "badCrcAt"});
    SDeviceFaults f;
    f.lossRate = Num(j, "lossRate", where, 0, 1, 0);
    f.dropEvery = Int<uint32_t>(j, "dropEvery", where, 0, 1000000, 0);
    f.dropNext = Int<uint32_t>(j, "dropNext", where, 0, 1000000, 0);
    f.duplicateReplies = Bool(j, "duplicateReplies", where, false);
    f.lateEvery = Int<uint32_t>(j, "lateEvery", where, 0, 1000000, 0);
    f.lateNext = Int<uint32_t>(j, "lateNext", where, 0, 1000000, 0);
    f.lateMs = Int<uint32_t>(j, "lateMs", where, 0, 60000, f.lateMs);
    f.replyDelayMs = Int<uint32_t>(j, "replyDelayMs", where, 0, 60000, 0);
    f.badCrcEvery = Int<uint32_t>(j, "badCrcEvery", where, 0, 1000000, 0);
    f.badCrcNext = Int<uint32_t>(j, "badCrcNext", where, 0, 1000000, 0);
    f.badCrcAt = Int<uint32_t>(j, "badCrcAt", where, 0, 1000000, 0);
    return f;
}

// The ip and mac items are required: their default is an empty text, which fails both format
// checks. That they differ between devices is checked by ParseScenario, which holds the whole
// list.
SDeviceSpec ParseDevice(const json& j, const std::string& where, const std::string& baseDir) {
    CheckKeys(j, where,
              {"ip", "mac", "platform", "family", "fVariant", "noUnicast", "serial", "version", "nodeNumber",
               "nodeName", "description", "scrambleKey", "bases", "faults"});
    SDeviceSpec d;
    d.ip = Str(j, "ip", where, "");
    unsigned a = 0, b, c, e;
    char tail;
    if (std::sscanf(d.ip.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &e, &tail) != 4 || a != 127 || b > 255 || c > 255 ||
        e > 254 || e == 0)
        Fail(where + ".ip", "must be an address 127.x.y.N (N 1..254)");
    if (!ParseMac(Str(j, "mac", where, ""), d.mac))
        Fail(where + ".mac", "must be six hex bytes like 00:E0:62:00:00:02");
    d.platform = Int<uint8_t>(j, "platform", where, 0, 255, 2);
    d.family = Int<uint8_t>(j, "family", where, 0, 255, 0);
    d.fVariant = Bool(j, "fVariant", where, false);
    d.noUnicast = Bool(j, "noUnicast", where, false);
    d.serial = Bool(j, "serial", where, false);
    d.version = Version(j, "version", where, d.version);
    // These three are assigned only when present, so that an item not set stays different from the
    // number 0 or an empty text.
    if (j.contains("nodeNumber")) d.nodeNumber = Int<uint32_t>(j, "nodeNumber", where, 0, 0xFFFFFFFF, 0);
    if (j.contains("nodeName")) d.nodeName = Str(j, "nodeName", where, "");
    if (j.contains("description")) d.description = Str(j, "description", where, "");
    if ((d.nodeName && d.nodeName->size() > 255) || (d.description && d.description->size() > 255))
        Fail(where, "node name and description hold at most 255 characters");
    d.scrambleKey = Str(j, "scrambleKey", where, "");
    if (d.scrambleKey.size() > 59) Fail(where + ".scrambleKey", "at most 59 characters");
    if (j.contains("bases")) {
        if (!j["bases"].is_array()) Fail(where + ".bases", "must be a list");
        for (size_t i = 0; i < j["bases"].size(); ++i) {
            const json& bj = j["bases"][i];
            const std::string w = where + ".bases[" + std::to_string(i) + "]";
            CheckKeys(bj, w, {"base", "ioController", "modules"});
            SBaseSpec base;
            // The number defaults to 0, so two bases that both leave it out fail as duplicates.
            // The same holds for the slots of modules within one base.
            base.base = Int<int>(bj, "base", w, 0, 255, 0);
            base.ioController = Bool(bj, "ioController", w, true);
            if (bj.contains("modules")) {
                if (!bj["modules"].is_array()) Fail(w + ".modules", "must be a list");
                for (size_t k = 0; k < bj["modules"].size(); ++k) {
                    base.modules.push_back(
                        ParseModule(bj["modules"][k], w + ".modules[" + std::to_string(k) + "]", baseDir));
                    // The new module is already last in the list, and q + 1 < size keeps it from
                    // being compared with itself: with three modules, q runs over 0 and 1.
                    for (size_t q = 0; q + 1 < base.modules.size(); ++q)
                        if (base.modules[q].slot == base.modules.back().slot)
                            Fail(w + ".modules[" + std::to_string(k) + "]", "slot used twice");
                }
            }
            // The base is compared before it is moved into the list, so it cannot meet itself. The
            // move must come last, as it empties the local object.
            for (const SBaseSpec& other : d.bases)
                if (other.base == base.base) Fail(w, "base number used twice");
            d.bases.push_back(std::move(base));
        }
    }
    if (j.contains("faults")) d.faults = ParseDeviceFaults(j["faults"], where + ".faults");
    return d;
}

} // namespace

// Accepts colons, dashes or blanks between the bytes, but not a mixture. Each byte is one or two
// hex digits, so "0:E0:62:0:0:2" is valid too. The result goes into v first, and mac is left
// unchanged when no format fits.
bool ParseMac(const std::string& text, std::array<uint8_t, 6>& mac) {
    unsigned v[6];
    char tail;
    const char* fmts[] = {"%2x:%2x:%2x:%2x:%2x:%2x%c", "%2x-%2x-%2x-%2x-%2x-%2x%c", "%2x %2x %2x %2x %2x %2x%c"};
    for (const char* f : fmts)
        if (std::sscanf(text.c_str(), f, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) == 6) {
            for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(v[i]);
            return true;
        }
    return false;
}

std::string FormatMac(const std::array<uint8_t, 6>& mac) {
    // The text takes 17 characters and a zero byte.
    char s[20];
    std::snprintf(s, sizeof s, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return s;
}

// Builds the name from platform and family: 2 and 0 give "M5-LBK", 10 and 0 give "N1M-LBK".
// Families 3 and 6 have fixed names that do not use the prefix. Combinations without a name keep
// the question marks.
std::string DeviceTypeName(uint8_t platform, uint8_t family, bool fVariant) {
    auto prefix = [&]() -> std::string {
        switch (platform) {
        case 2: return "M5";
        case 3: return "M6";
        case 4: return "M7";
        case 10: return "N1M";
        default: return "";
        }
    };
    std::string name = "?????";
    const std::string p = prefix();
    switch (family) {
    case 0:
    case 1:
    case 2:
    case 4: {
        // Indexed by family, so the order is fixed. Family 3 does not reach this case; its empty
        // entry just keeps "-RMX" at index 4.
        static const char* suffix[] = {"-LBK", "-LNET", "-XCPU", "", "-RMX"};
        if (!p.empty()) name = p + suffix[family];
        if (fVariant) name += "-F";
        break;
    }
    case 7:
        if (!p.empty()) name = p + "-FBK";
        break;
    case 3:
        if (platform == 1) name = "MA-DVX2";
        if (platform == 2) name = "MA-DVX1";
        if (platform == 3) name = "MA-DVX3";
        break;
    case 6:
        if (platform == 1) name = "SNAP-NET";
        break;
    default: break;
    }
    return name;
}

// Turns JSON text into a scenario. The devices are collected in a local object and moved to out
// only when all of them are good, so a failure leaves out as it was and sets error. On success
// error is not touched.
bool ParseScenario(const std::string& text, SScenario& out, std::string& error, const std::string& baseDir) {
    try {
        const json j = json::parse(text);
        CheckKeys(j, "scenario", {"devices"});
        if (!j.contains("devices") || !j["devices"].is_array() || j["devices"].empty())
            Fail("scenario.devices", "must be a non-empty list");
        SScenario s;
        for (size_t i = 0; i < j["devices"].size(); ++i) {
            const std::string w = "devices[" + std::to_string(i) + "]";
            s.devices.push_back(ParseDevice(j["devices"][i], w, baseDir));
            // Each new device is compared with those before it, which covers all pairs. The mac is
            // compared as bytes, so two spellings of one address count as equal. The ip is
            // compared as text.
            for (size_t k = 0; k + 1 < s.devices.size(); ++k) {
                if (s.devices[k].mac == s.devices.back().mac) Fail(w + ".mac", "used twice");
                if (s.devices[k].ip == s.devices.back().ip) Fail(w + ".ip", "used twice");
            }
        }
        out = std::move(s);
        return true;
    } catch (const SScenarioError& e) {
        error = e.message;
    } catch (const json::exception& e) {
        error = std::string("not valid JSON: ") + e.what();
    }
    return false;
}

// Reads the file and passes its directory on as the base for image files named in it. Messages
// from the parser get the file name in front.
bool LoadScenario(const std::string& path, SScenario& out, std::string& error) {
    std::error_code ec;
    // Tested first because on Linux a directory can be opened as a stream and fails only when
    // read. With ec the call does not throw; a path that does not exist gives false and is
    // reported by the open below.
    if (std::filesystem::is_directory(path, ec)) {
        error = "'" + path + "' is a directory, not a scenario file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "'";
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    if (text.size() > SCENARIO_FILE_MAX) {
        error = "'" + path + "' is too large for a scenario";
        return false;
    }
    const size_t slash = path.rfind('/');
    // For "plants/a.json" the base directory is "plants", for "a.json" it is ".". For "/a.json" it
    // is empty, and the slash that ParseConfig adds then leads to the root directory.
    if (ParseScenario(text, out, error, slash == std::string::npos ? "." : path.substr(0, slash))) return true;
    error = "'" + path + "': " + error;
    return false;
}

SScenario DemoPlant() {
    SScenario s;
    auto talvo = [](int slot) {
        SModuleSpec m;
        m.slot = slot;
        m.serialNumber = 0x010000u + static_cast<uint32_t>(slot);
        return m;
    };
    auto other = [](int slot, std::vector<uint8_t> id) {
        SModuleSpec m;
        m.slot = slot;
        m.kind = SModuleSpec::Kind::Other;
        m.id = std::move(id);
        return m;
    };

    // M5 base controller: TALVO modules in bases 0 and 1.
    SDeviceSpec m5;
    m5.ip = "127.0.0.2";
    m5.mac = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x02};
    m5.platform = 2;
    m5.family = 0;
    m5.serial = true;
    m5.nodeNumber = 1;
    m5.nodeName = "Press line";
    m5.description = "M5 base controller, bases 0 and 1";
    {
        SBaseSpec b0;
        b0.base = 0;
        SModuleSpec t1 = talvo(1);
        t1.mode = MODE_RUN;
        t1.config.source = SConfigSpec::Source::Described;
        t1.config.name = "Feeder";
        t1.config.description = "Up counter on Ch1, encoder on Ch2";
        SFunctionSpec up;
        up.slot = 0;
        up.type = 1;
        SFunctionSpec quad;
        quad.slot = 2;
        quad.type = 2;
        quad.countEdges = 2;
        t1.config.functions = {up, quad};
        t1.config.outputs = {{0, 1, 0, 0, 0, 0, 0}, {1, 7, 0, 0, 0, 0, 0}, {2, 3, 0, 0, 0, 0, 0}};
        // An encoder on each channel: Ch1's runs at 100 Hz, so that the up counter on its A
        // terminal counts 100 a second (and a quad counter on Ch1, when configured, 400).
        t1.signals = {{SSignalSpec::Kind::Quadrature, 1, 0, 100.0, false},
                      {SSignalSpec::Kind::Quadrature, 2, 0, 25.0, false}};
        b0.modules.push_back(t1);
        b0.modules.push_back(other(2, {5, 0x10, 0x00, 0x08}));
        // The module to commission (fresh, Program mode), wired for it: an encoder on Ch1 A/B, a
        // switch on Ch1 C (closed 200 ms every 5 s: a reset or capture input), and the step
        // output 0 wired back to Ch2 A, so that a counter there counts what a profile sends.
        SModuleSpec t3 = talvo(3);
        t3.id = {5, 0x3D, 0x00, 0x01};
        SSignalSpec encoder{SSignalSpec::Kind::Quadrature, 1, 0, 25.0, false};
        SSignalSpec sw{SSignalSpec::Kind::Switch, 1, 2};
        sw.onMs = 200;
        sw.offMs = 4800;
        sw.delayMs = 1000;
        SSignalSpec steps{SSignalSpec::Kind::Output, 2, 0};
        steps.output = 0;
        t3.signals = {encoder, sw, steps};
        b0.modules.push_back(t3);
        SBaseSpec b1;
        b1.base = 1;
        b1.modules.push_back(other(1, {5, 0x52, 0x00, 0x01})); // looks alike, but not a TALVO
        b1.modules.push_back(talvo(2));
        m5.bases = {b0, b1};
    }
    s.devices.push_back(m5);

    // N1M base controller: TALVO modules in slots 2 and 10.
    SDeviceSpec n1m;
    n1m.ip = "127.0.0.3";
    n1m.mac = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x03};
    n1m.platform = 10;
    n1m.family = 0;
    n1m.nodeNumber = 7;
    n1m.nodeName = "Packaging";
    n1m.description = "N1M terminal I/O";
    {
        SBaseSpec b;
        b.base = 0;
        b.modules.push_back(other(1, {7, 0x21, 0x00}));
        b.modules.push_back(talvo(2));
        b.modules.push_back(other(5, {7, 0x38, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0, 0})); // same kind, flag not set
        b.modules.push_back(talvo(10));
        n1m.bases = {b};
    }
    s.devices.push_back(n1m);

    // M7 base controller, "-F" variant; node name and description not set.
    SDeviceSpec m7;
    m7.ip = "127.0.0.4";
    m7.mac = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x04};
    m7.platform = 4;
    m7.family = 0;
    m7.fVariant = true;
    m7.nodeNumber = 3;
    {
        SBaseSpec b;
        b.base = 0;
        SModuleSpec t = talvo(1);
        t.booterVersion = {0, 9, 2}; // takes the old 234-byte records
        b.modules.push_back(t);
        m7.bases = {b};
    }
    s.devices.push_back(m7);

    // Ethernet communication module: answers like the others, holds no TALVO.
    SDeviceSpec lnet;
    lnet.ip = "127.0.0.5";
    lnet.mac = {0x00, 0xE0, 0x62, 0x10, 0x00, 0x05};
    lnet.platform = 2;
    lnet.family = 1;
    lnet.nodeName = "Comm module";
    s.devices.push_back(lnet);
    return s;
}

} // namespace talvo::sim
