#include "JsonConfig.h"

#include <array>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include "TextCodec.h"
#include "config/ConfigStore.h"
#include "config/ConfigValidator.h"
#include "config/IOConfigBlock.h"
#include "config/InputFunction.h"
#include "config/NearestWord.h"
#include "config/Outputs.h"
#include "config/Scaling.h"
#include "tables/PresetTable.h"
#include "tables/PulseProfile.h"

namespace talvo::cli {

namespace {

using Names = std::vector<const char*>;

// Enumeration names, indexed by the code stored in the image.
const Names FUNCTION_TYPES = {"none", "counter", "quadCounter", "pulseCatch", "edgeTimer", "dualEdgeTimer"};
const Names COUNT_EDGES = {"rising", "falling", "both"};
const Names QUAD_EDGES = {"1X", "2X", "4X"};
const Names RESET_MODES = {"risingEdge", "fallingEdge", "highLevel", "lowLevel"};
const Names LEVELS = {"high", "low"};
const Names EDGES = {"rising", "falling"};
const Names POLARITIES = {"high", "low"};
const Names TIMING_EDGES = {"risingToRising", "risingToFalling", "fallingToRising", "fallingToFalling"};
const Names SCALING_TYPES = {"none", "position", "rate", "interval"};
const Names FORMATS = {"float", "integer", "integerX10", "integerX100", "bcd", "bcdX10", "bcdX100"};
const Names TIME_BASES = {"milliseconds", "seconds", "minutes", "hours"};
const Names OUTPUT_TYPES = {"unassigned",     "pulseStep",      "pulseCwStep",    "discreteCh1Fn1", "discreteCh1Fn2",
                            "discreteCh2Fn1", "discreteCh2Fn2", "pulseDirection", "pulseCcwStep"};
const Names PRESET_FUNCTIONS = {"set", "reset", "pulseOn", "pulseOff", "toggle", "resetCount"};
const Names PROFILE_TYPES = {"trapezoid", "sCurve", "symmetricalSCurve", "dynamicPositioning", "trapezoidWithLimits"};
// Limit input bits 4..7 of a pulse output's flags.
const Names LIMIT_INPUTS = {"Ch1/C", "Ch1/D", "Ch2/C", "Ch2/D"};
const char* const SLOT_NAMES[IO_SLOT_COUNT] = {"Ch1/Fn1", "Ch1/Fn2", "Ch2/Fn1", "Ch2/Fn2"};
// Type and parameters of a pulse profile: bytes 18..37 of its block.
constexpr size_t PROFILE_OFF_PARAMETERS = 18;
constexpr size_t PROFILE_PARAMETER_BYTES = PROFILE_OFF_ENTRIES - PROFILE_OFF_PARAMETERS;

struct LevelName {
    uint8_t code;
    const char* name;
};
const LevelName LEVEL_COMMANDS[] = {{LEVEL_ON_ABOVE, "onAbove"},
                                    {LEVEL_ON_BELOW, "onBelow"},
                                    {LEVEL_OFF_ABOVE, "offAbove"},
                                    {LEVEL_OFF_BELOW, "offBelow"}};

std::string Join(const Names& names) {
    std::string out;
    for (const char* n : names) {
        if (!out.empty()) out += ", ";
        out += '"';
        out += n;
        out += '"';
    }
    return out;
}

std::string Index(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Reads the fields of one JSON object; every key must be read, so a misspelt field is refused
// instead of silently ignored.
class CObjectReader {
public:
    CObjectReader(const Json& j, std::string path) : j_(j), path_(std::move(path)) {
        if (!j_.is_object()) throw FieldError(path_, "expected an object");
    }

    std::string PathOf(const char* key) const { return path_.empty() ? std::string(key) : path_ + "." + key; }
    const std::string& Path() const { return path_; }

    bool Has(const char* key) const {
        asked_.insert(key);
        return j_.contains(key);
    }
    const Json* Find(const char* key) {
        asked_.insert(key);
        auto it = j_.find(key);
        if (it == j_.end()) return nullptr;
        used_.insert(key);
        return &*it;
    }
    // A missing field that a key of the object misspells is named by that key.
    const Json& Need(const char* key) {
        const Json* v = Find(key);
        if (!v) {
            std::vector<std::string> unread;
            for (auto it = j_.begin(); it != j_.end(); ++it)
                if (!used_.count(it.key()) && !asked_.count(it.key())) unread.push_back(it.key());
            for (const std::string& k : unread)
                if (NearestWord(k, {key}) == key)
                    throw FieldError(PathOf(k.c_str()), std::string("unknown field; did you mean ") + key + "?");
            throw FieldError(PathOf(key), "missing field");
        }
        return *v;
    }

    int64_t Int(const char* key, int64_t lo, int64_t hi) { return IntValue(Need(key), PathOf(key), lo, hi); }
    bool Bool(const char* key) {
        const Json& v = Need(key);
        if (!v.is_boolean()) throw FieldError(PathOf(key), "expected true or false");
        return v.get<bool>();
    }
    float Float(const char* key) { return FloatValue(Need(key), PathOf(key)); }
    std::string Text(const char* key, size_t maxChars) { return TextValue(Need(key), PathOf(key), maxChars); }
    int Enum(const char* key, const Names& names) { return EnumValue(Need(key), PathOf(key), names); }

    // Refuses keys that were not read.
    void Finish() const {
        std::vector<std::string> known; // the names looked for that the object lacks
        for (const std::string& k : asked_)
            if (!j_.contains(k)) known.push_back(k);
        for (auto it = j_.begin(); it != j_.end(); ++it)
            if (!used_.count(it.key())) {
                const std::string near = NearestWord(it.key(), known);
                throw FieldError(PathOf(it.key().c_str()),
                                 near.empty() ? "unknown field" : "unknown field; did you mean " + near + "?");
            }
    }

    static int64_t IntValue(const Json& v, const std::string& path, int64_t lo, int64_t hi) {
        if (!v.is_number_integer()) throw FieldError(path, "expected an integer");
        bool inRange;
        int64_t value = 0;
        if (v.is_number_unsigned()) {
            uint64_t u = v.get<uint64_t>();
            inRange = u <= uint64_t(hi) && hi >= 0 && int64_t(u) >= lo;
            value = int64_t(u);
        } else {
            value = v.get<int64_t>();
            inRange = value >= lo && value <= hi;
        }
        if (!inRange)
            throw FieldError(path, "value out of range (" + std::to_string(lo) + ".." + std::to_string(hi) + ")");
        return value;
    }
    static float FloatValue(const Json& v, const std::string& path) {
        if (!v.is_number()) throw FieldError(path, "expected a number");
        double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
            throw FieldError(path, "number out of the single-precision range");
        return float(d);
    }
    static std::string TextValue(const Json& v, const std::string& path, size_t maxChars) {
        if (!v.is_string()) throw FieldError(path, "expected a text");
        long bad = 0;
        auto bytes = Utf8ToBytes(v.get_ref<const std::string&>(), &bad);
        if (!bytes) {
            char msg[96];
            if (bad < 0)
                std::snprintf(msg, sizeof msg, "not valid UTF-8");
            else
                std::snprintf(msg, sizeof msg, "character U+%04lX cannot be stored (8-bit characters only, no U+0000)",
                              bad);
            throw FieldError(path, msg);
        }
        if (bytes->size() > maxChars)
            throw FieldError(path, "text longer than " + std::to_string(maxChars) + " characters");
        return *bytes;
    }
    static int EnumValue(const Json& v, const std::string& path, const Names& names) {
        if (!v.is_string()) throw FieldError(path, "expected one of " + Join(names));
        const std::string& s = v.get_ref<const std::string&>();
        for (size_t i = 0; i < names.size(); ++i)
            if (s == names[i]) return int(i);
        throw FieldError(path, "unknown value \"" + s + "\" (expected one of " + Join(names) + ")");
    }

private:
    const Json& j_;
    std::string path_;
    std::set<std::string> used_;
    mutable std::set<std::string> asked_; // every field looked for: the names this object knows
};

const char* NameOf(const Names& names, int code, const std::string& path, const char* what) {
    if (code < 0 || size_t(code) >= names.size()) {
        throw FieldError(path,
                         std::string("the configuration holds ") + what + " code " + std::to_string(code) +
                             ", which no configuration can have");
    }
    return names[size_t(code)];
}

// ---- Map addresses -------------------------------------------------------------------------

Json ExportAddress(int32_t address, const std::string& path) {
    if (address == -1) return nullptr;
    if (address < 0) throw FieldError(path, "the configuration holds the address " + std::to_string(address));
    char text[16];
    std::snprintf(text, sizeof text, "V%o", unsigned(address));
    return text;
}

int32_t ImportAddress(const Json& v, const std::string& path) {
    if (v.is_null()) return -1;
    if (!v.is_string()) throw FieldError(path, "expected \"V\" and an octal address, or null");
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() < 2 || s[0] != 'V' || s.size() > 12)
        throw FieldError(path, "expected \"V\" and an octal address, e.g. \"V2000\"");
    uint64_t value = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '7') throw FieldError(path, "\"" + s + "\" is not \"V\" and an octal address");
        value = value * 8 + uint64_t(s[i] - '0');
    }
    if (value > uint64_t(MAP_ADDRESS_MAX)) throw FieldError(path, "address out of range");
    return int32_t(value);
}

// ---- Input functions -----------------------------------------------------------------------

Json ExportFunction(const CInputFunction& f, const std::string& path) {
    Json j;
    j["type"] = NameOf(FUNCTION_TYPES, f.type, path + ".type", "function type");
    if (auto* c = dynamic_cast<const CCounter*>(&f)) {
        if (!c->isQuad) j["countDown"] = c->countDown != 0;
        j["countEdges"] = c->isQuad ? NameOf(QUAD_EDGES, c->countEdges, path + ".countEdges", "count edges")
                                    : NameOf(COUNT_EDGES, c->countEdges, path + ".countEdges", "count edges");
        j["reset"] = c->resetInput != 0;
        if (c->resetInput) j["resetMode"] = NameOf(RESET_MODES, c->resetMode, path + ".resetMode", "reset mode");
        j["inhibit"] = c->inhibitInput != 0;
        if (c->inhibitInput)
            j["inhibitLevel"] = NameOf(LEVELS, c->inhibitLevel, path + ".inhibitLevel", "inhibit level");
        j["capture"] = c->captureInput != 0;
        if (c->captureInput) j["captureEdge"] = NameOf(EDGES, c->captureEdge, path + ".captureEdge", "capture edge");
        j["resetValue"] = c->resetValue;
    } else if (auto* p = dynamic_cast<const CPulseCatch*>(&f)) {
        j["polarity"] = NameOf(POLARITIES, p->polarity, path + ".polarity", "polarity");
        j["minWidthUs"] = p->minWidthUs;
        j["outWidthMs"] = p->outWidthMs;
    } else if (auto* e = dynamic_cast<const CEdgeTimer*>(&f)) {
        j["timingEdges"] = NameOf(TIMING_EDGES, e->timingEdges, path + ".timingEdges", "timing edges");
        j["freeRun"] = e->freeRun != 0;
    }
    return j;
}

// `slot` 0..3; the terminal numbers stored for the counter inputs are those Configure IO stores.
std::unique_ptr<CInputFunction> ImportFunction(const Json& j, const std::string& path, int slot) {
    CObjectReader r(j, path);
    int type = r.Enum("type", FUNCTION_TYPES);
    std::unique_ptr<CInputFunction> result;
    const bool fn2 = slot % 2 == 1;
    switch (type) {
    case IFT_NONE: throw FieldError(r.PathOf("type"), "an empty slot is written as \"function\": null");
    case IFT_COUNTER:
    case IFT_QUAD_COUNTER: {
        std::unique_ptr<CCounter> c;
        if (type == IFT_QUAD_COUNTER)
            c = std::make_unique<CQuadCounter>();
        else
            c = std::make_unique<CCounter>();
        if (type == IFT_COUNTER) c->countDown = r.Bool("countDown") ? 1 : 0;
        c->countEdges = r.Enum("countEdges", type == IFT_QUAD_COUNTER ? QUAD_EDGES : COUNT_EDGES);
        if (r.Bool("reset")) {
            c->resetInput = fn2 ? TERMINAL_D : TERMINAL_C;
            c->resetMode = r.Enum("resetMode", RESET_MODES);
        } else if (r.Has("resetMode")) {
            throw FieldError(r.PathOf("resetMode"), "only given with \"reset\": true");
        }
        if (r.Bool("inhibit")) {
            c->inhibitInput = TERMINAL_D;
            c->inhibitLevel = r.Enum("inhibitLevel", LEVELS);
        } else if (r.Has("inhibitLevel")) {
            throw FieldError(r.PathOf("inhibitLevel"), "only given with \"inhibit\": true");
        }
        if (r.Bool("capture")) {
            c->captureInput = TERMINAL_D;
            c->captureEdge = r.Enum("captureEdge", EDGES);
        } else if (r.Has("captureEdge")) {
            throw FieldError(r.PathOf("captureEdge"), "only given with \"capture\": true");
        }
        c->resetValue = int32_t(r.Int("resetValue", INT32_MIN, INT32_MAX));
        result = std::move(c);
        break;
    }
    case IFT_PULSE_CATCH: {
        auto p = std::make_unique<CPulseCatch>();
        p->polarity = r.Enum("polarity", POLARITIES);
        p->minWidthUs = int32_t(r.Int("minWidthUs", INT32_MIN, INT32_MAX));
        p->outWidthMs = int32_t(r.Int("outWidthMs", INT32_MIN, INT32_MAX));
        result = std::move(p);
        break;
    }
    default: {
        std::unique_ptr<CEdgeTimer> e;
        if (type == IFT_DUAL_EDGE_TIMER)
            e = std::make_unique<CDualEdgeTimer>();
        else
            e = std::make_unique<CEdgeTimer>();
        e->timingEdges = r.Enum("timingEdges", TIMING_EDGES);
        e->freeRun = r.Bool("freeRun") ? 1 : 0;
        result = std::move(e);
        break;
    }
    }
    r.Finish();
    return result;
}

// ---- Scalings ------------------------------------------------------------------------------

Json ExportScaling(const CScaling& s, const std::string& path) {
    Json j;
    j["type"] = NameOf(SCALING_TYPES, s.type, path + ".type", "scaling type");
    j["units"] = BytesToUtf8(s.Units());
    j["format"] = NameOf(FORMATS, s.format, path + ".format", "output format");
    auto finite = [&](float v, const char* key) {
        if (!std::isfinite(v))
            throw FieldError(path + "." + key, "the configuration holds a number that is not finite");
        return FloatForJson(v);
    };
    if (auto* p = dynamic_cast<const CPositionScaling*>(&s)) {
        j["minRaw"] = p->minRaw;
        j["maxRaw"] = p->maxRaw;
        j["minScaled"] = finite(p->minScaled, "minScaled");
        j["maxScaled"] = finite(p->maxScaled, "maxScaled");
    } else if (auto* rate = dynamic_cast<const CRateScaling*>(&s)) {
        j["calcIntervalMs"] = rate->calcIntervalMs;
        j["countsPerUnit"] = finite(rate->countsPerUnit, "countsPerUnit");
        j["scaleOffset"] = finite(rate->scaleOffset, "scaleOffset");
        j["timeBase"] = NameOf(TIME_BASES, rate->timeBase, path + ".timeBase", "time base");
        j["smoothing"] = rate->smoothing;
    } else if (auto* in = dynamic_cast<const CIntervalScaling*>(&s)) {
        j["countsPerUnit"] = finite(in->countsPerUnit, "countsPerUnit");
        j["scaleOffset"] = finite(in->scaleOffset, "scaleOffset");
        j["timeBase"] = NameOf(TIME_BASES, in->timeBase, path + ".timeBase", "time base");
        j["smoothing"] = in->smoothing;
    }
    return j;
}

// Smoothing 0..9 as the wizard sets it; 10 is the value of a scaling made without the wizard.
constexpr int SMOOTHING_MAX = 10;

std::unique_ptr<CScaling> ImportScaling(const Json& j, const std::string& path) {
    CObjectReader r(j, path);
    int type = r.Enum("type", SCALING_TYPES);
    if (type == SCALING_NONE) throw FieldError(r.PathOf("type"), "an unscaled slot is written as \"scaling\": null");
    auto s = CreateFreshScaling(uint8_t(type));
    s->SetUnits(r.Text("units", SCALING_UNITS_MAX));
    s->format = uint8_t(r.Enum("format", FORMATS));
    if (auto* p = dynamic_cast<CPositionScaling*>(s.get())) {
        p->minRaw = int32_t(r.Int("minRaw", INT32_MIN, INT32_MAX));
        p->maxRaw = int32_t(r.Int("maxRaw", INT32_MIN, INT32_MAX));
        if (p->minRaw >= p->maxRaw) throw FieldError(r.PathOf("maxRaw"), "MaxRaw must be greater than MinRaw!");
        p->minScaled = r.Float("minScaled");
        p->maxScaled = r.Float("maxScaled");
        if (p->minScaled == p->maxScaled)
            throw FieldError(r.PathOf("maxScaled"), "MaxScaled and MinScaled must be different!");
    } else if (auto* rate = dynamic_cast<CRateScaling*>(s.get())) {
        rate->calcIntervalMs = uint16_t(r.Int("calcIntervalMs", 10, 10000));
        rate->countsPerUnit = r.Float("countsPerUnit");
        if (rate->countsPerUnit == 0.0f)
            throw FieldError(r.PathOf("countsPerUnit"), "Counts per unit must be non-zero!");
        rate->scaleOffset = r.Float("scaleOffset");
        rate->timeBase = uint8_t(r.Enum("timeBase", TIME_BASES));
        rate->smoothing = uint8_t(r.Int("smoothing", 0, SMOOTHING_MAX));
    } else if (auto* in = dynamic_cast<CIntervalScaling*>(s.get())) {
        in->countsPerUnit = r.Float("countsPerUnit");
        if (in->countsPerUnit == 0.0f) throw FieldError(r.PathOf("countsPerUnit"), "Counts per unit must be non-zero!");
        in->scaleOffset = r.Float("scaleOffset");
        in->timeBase = uint8_t(r.Enum("timeBase", TIME_BASES));
        in->smoothing = uint8_t(r.Int("smoothing", 0, SMOOTHING_MAX));
    }
    r.Finish();
    return s;
}

// ---- Outputs -------------------------------------------------------------------------------

bool IsPulseStep(int32_t type) { return type == OUT_STEP || type == OUT_CW; }

Json ExportOutput(const OutputAssignment& o, int n, const std::string& path) {
    Json j;
    j["output"] = n;
    j["type"] = NameOf(OUTPUT_TYPES, o.type, path + ".type", "output type");
    auto noParams = [&](const char* what) {
        if (o.command || o.param8 || o.param16 || o.param32)
            throw FieldError(path, std::string("the configuration holds default output parameters on ") + what);
    };
    if (IsPulseStep(o.type)) {
        if (o.flags & 0x0F) throw FieldError(path, "the configuration holds flags that a pulse output cannot have");
        noParams("a pulse output");
        Json limits = Json::array();
        for (int bit = 0; bit < 4; ++bit)
            if (o.flags & (OUT_FLAG_LIMIT_CH1_C << bit)) limits.push_back(LIMIT_INPUTS[size_t(bit)]);
        j["limitInputs"] = limits;
    } else if (DrivingSlot(o.type) >= 0) {
        if (o.flags & ~OUT_FLAG_DEFAULT)
            throw FieldError(path, "the configuration holds flags that a discrete output cannot have");
        if (!(o.flags & OUT_FLAG_DEFAULT)) {
            noParams("an output without default command");
            j["default"] = nullptr;
        } else {
            Json d;
            bool level = false;
            for (const auto& lc : LEVEL_COMMANDS)
                if (lc.code == o.command) {
                    d["command"] = lc.name;
                    level = true;
                }
            if (level) {
                if (o.param8) throw FieldError(path, "the configuration holds a level command with a table number");
                d["level"] = o.param32;
                d["deadband"] = o.param16;
            } else if (o.command == DEFAULT_CMD_LOAD_TABLE) {
                d["command"] = "loadTable";
                d["table"] = o.param8;
                d["pulseTimeMs"] = o.param16;
                d["count"] = o.param32;
            } else if (o.command == DEFAULT_CMD_SINGLE_PRESET) {
                d["command"] = "singlePreset";
                d["action"] = NameOf(PRESET_FUNCTIONS, o.param8, path + ".default.action", "preset action");
                d["pulseTimeMs"] = o.param16;
                d["count"] = o.param32;
            } else {
                throw FieldError(path + ".default.command",
                                 "the configuration holds the default command code " + std::to_string(o.command) +
                                     ", which no configuration can have");
            }
            j["default"] = d;
        }
    } else {
        if (o.flags) throw FieldError(path, "the configuration holds flags on an output of this type");
        noParams("an output of this type");
    }
    return j;
}

OutputAssignment ImportOutput(const Json& j, const std::string& path, int n) {
    CObjectReader r(j, path);
    if (r.Int("output", 0, 3) != n)
        throw FieldError(r.PathOf("output"), "must be " + std::to_string(n) + " (outputs are listed in order)");
    OutputAssignment o;
    o.type = r.Enum("type", OUTPUT_TYPES);
    if (const Json* limits = r.Find("limitInputs")) {
        if (!IsPulseStep(o.type))
            throw FieldError(r.PathOf("limitInputs"),
                             "only a pulse output (\"pulseStep\", \"pulseCwStep\") has limit inputs");
        if (!limits->is_array()) throw FieldError(r.PathOf("limitInputs"), "expected a list of " + Join(LIMIT_INPUTS));
        for (size_t i = 0; i < limits->size(); ++i) {
            int bit = CObjectReader::EnumValue((*limits)[i], Index(r.PathOf("limitInputs"), i), LIMIT_INPUTS);
            uint8_t mask = uint8_t(OUT_FLAG_LIMIT_CH1_C << bit);
            if (o.flags & mask) throw FieldError(Index(r.PathOf("limitInputs"), i), "listed twice");
            o.flags |= mask;
        }
    }
    if (const Json* def = r.Find("default")) {
        const std::string dpath = r.PathOf("default");
        if (DrivingSlot(o.type) < 0) throw FieldError(dpath, "only a discrete output has a default command");
        if (!def->is_null()) {
            CObjectReader d(*def, dpath);
            const Json& cmd = d.Need("command");
            Names commands;
            for (const auto& lc : LEVEL_COMMANDS) commands.push_back(lc.name);
            commands.push_back("loadTable");
            commands.push_back("singlePreset");
            int which = CObjectReader::EnumValue(cmd, d.PathOf("command"), commands);
            o.flags |= OUT_FLAG_DEFAULT;
            if (which < 4) {
                o.command = LEVEL_COMMANDS[which].code;
                o.param32 = int32_t(d.Int("level", INT32_MIN, INT32_MAX));
                o.param16 = uint16_t(d.Int("deadband", 0, DEADBAND_MAX));
            } else if (which == 4) {
                o.command = DEFAULT_CMD_LOAD_TABLE;
                o.param8 = uint8_t(d.Int("table", 1, 255));
                o.param16 = uint16_t(d.Int("pulseTimeMs", 0, 65535));
                o.param32 = int32_t(d.Int("count", INT32_MIN, INT32_MAX));
            } else {
                o.command = DEFAULT_CMD_SINGLE_PRESET;
                o.param8 = uint8_t(d.Enum("action", PRESET_FUNCTIONS));
                o.param16 = uint16_t(d.Int("pulseTimeMs", 0, 65535));
                o.param32 = int32_t(d.Int("count", INT32_MIN, INT32_MAX));
            }
            d.Finish();
        }
    }
    r.Finish();
    return o;
}

// ---- IO configuration ----------------------------------------------------------------------

Json ExportIO(const CIOConfigBlock& io) {
    Json j;
    j["name"] = BytesToUtf8(io.name);
    j["description"] = BytesToUtf8(io.description);
    j["inputMap"] = ExportAddress(io.inputMapAddress, "io.inputMap");
    j["outputMap"] = ExportAddress(io.outputMapAddress, "io.outputMap");
    Json slots = Json::array();
    for (int slot = 0; slot < IO_SLOT_COUNT; ++slot) {
        const std::string path = "io.slots[" + std::to_string(slot) + "]";
        Json s;
        s["slot"] = SLOT_NAMES[slot];
        const CInputFunction* f = io.Function(slot);
        const CScaling* sc = io.Scaling(slot);
        s["function"] = f ? ExportFunction(*f, path + ".function") : Json(nullptr);
        s["scaling"] = sc ? ExportScaling(*sc, path + ".scaling") : Json(nullptr);
        slots.push_back(s);
    }
    j["slots"] = slots;
    Json outputs = Json::array();
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n)
        outputs.push_back(ExportOutput(io.outputs[size_t(n)], n, "io.outputs[" + std::to_string(n) + "]"));
    j["outputs"] = outputs;
    return j;
}

std::unique_ptr<CIOConfigBlock> ImportIO(const Json& j) {
    CObjectReader r(j, "io");
    auto io = std::make_unique<CIOConfigBlock>();
    io->name = r.Text("name", IO_NAME_MAX);
    io->description = r.Text("description", IO_DESCRIPTION_MAX);
    io->inputMapAddress = ImportAddress(r.Need("inputMap"), "io.inputMap");
    io->outputMapAddress = ImportAddress(r.Need("outputMap"), "io.outputMap");
    const Json& slots = r.Need("slots");
    if (!slots.is_array() || slots.size() != IO_SLOT_COUNT)
        throw FieldError("io.slots", "expected a list of 4 slots (Ch1/Fn1, Ch1/Fn2, Ch2/Fn1, Ch2/Fn2)");
    for (int slot = 0; slot < IO_SLOT_COUNT; ++slot) {
        const std::string path = "io.slots[" + std::to_string(slot) + "]";
        CObjectReader s(slots[size_t(slot)], path);
        const Json& label = s.Need("slot");
        if (!label.is_string() || label.get<std::string>() != SLOT_NAMES[slot])
            throw FieldError(s.PathOf("slot"),
                             std::string("must be \"") + SLOT_NAMES[slot] + "\" (slots are listed in order)");
        const Json& f = s.Need("function");
        if (!f.is_null()) io->SetFunction(slot, ImportFunction(f, s.PathOf("function"), slot));
        const Json& sc = s.Need("scaling");
        if (!sc.is_null()) io->SetScaling(slot, ImportScaling(sc, s.PathOf("scaling")));
        s.Finish();
    }
    const Json& outputs = r.Need("outputs");
    if (!outputs.is_array() || outputs.size() != IO_OUTPUT_COUNT)
        throw FieldError("io.outputs", "expected a list of 4 outputs (0..3)");
    for (int n = 0; n < IO_OUTPUT_COUNT; ++n)
        io->outputs[size_t(n)] = ImportOutput(outputs[size_t(n)], "io.outputs[" + std::to_string(n) + "]", n);
    r.Finish();
    // The rules of Configure IO, the default commands and the map: the first break is refused.
    const ConfigRuleBreaks breaks = ValidateIOConfig(*io);
    if (!breaks.empty()) throw FieldError(breaks.front().path, breaks.front().message);
    return io;
}

// ---- Preset tables and pulse profiles ------------------------------------------------------

Json ExportPresetTable(const CPresetTable& t, const std::string& path) {
    Json j;
    j["kind"] = "presetTable";
    j["id"] = t.id;
    j["name"] = BytesToUtf8(t.name);
    Json entries = Json::array();
    for (size_t i = 0; i < t.entries.size(); ++i) {
        const PresetEntry& e = *t.entries[i];
        Json je;
        je["value"] = e.value;
        je["function"] =
            NameOf(PRESET_FUNCTIONS, e.function, Index(path + ".entries", i) + ".function", "preset function");
        je["pulseTimeMs"] = e.pulseTimeMs;
        entries.push_back(je);
    }
    j["entries"] = entries;
    return j;
}

void ImportPresetTable(CObjectReader& r, CPresetTable& t) {
    t.name = r.Text("name", PRESET_NAME_MAX);
    const Json& entries = r.Need("entries");
    if (!entries.is_array()) throw FieldError(r.PathOf("entries"), "expected a list of entries");
    if (entries.size() > size_t(PRESET_EDITOR_MAX_ENTRIES))
        throw FieldError(r.PathOf("entries"), "more than " + std::to_string(PRESET_EDITOR_MAX_ENTRIES) + " entries");
    for (size_t i = 0; i < entries.size(); ++i) {
        CObjectReader e(entries[i], Index(r.PathOf("entries"), i));
        auto entry = std::make_unique<PresetEntry>();
        entry->value = int32_t(e.Int("value", INT32_MIN, INT32_MAX));
        entry->function = uint8_t(e.Enum("function", PRESET_FUNCTIONS));
        entry->pulseTimeMs = uint16_t(e.Int("pulseTimeMs", 0, 65535));
        e.Finish();
        t.Append(std::move(entry));
    }
}

// Bytes 18..37 of the profile's block: type and parameters, as 40 hex digits.
std::string ProfileParameterHex(const CPulseProfile& p) {
    std::array<uint8_t, PROFILE_OFF_ENTRIES + PROFILE_ENTRY_SIZE * PROFILE_MAX_ENTRIES + CFG_BLOCK_SIZE> block{};
    p.Encode(block);
    std::string text;
    char digits[3];
    for (size_t k = PROFILE_OFF_PARAMETERS; k < PROFILE_OFF_ENTRIES; ++k) {
        std::snprintf(digits, sizeof digits, "%02x", block[k]);
        text += digits;
    }
    return text;
}

// The table Calculate gives for the profile's parameters (count -1 when none can be made).
void CalculateTable(const CPulseProfile& p, CPulseProfile& calc) {
    calc.CopyFrom(p);
    calc.Reset();
    if (calc.Calculate() <= 0) calc.entryCount = -1;
}

bool SameTable(const CPulseProfile& a, const CPulseProfile& b) {
    return a.entryCount == b.entryCount && a.entryCount >= 0 &&
        std::equal(a.entries.begin(), a.entries.begin() + a.entryCount, b.entries.begin());
}

Json ExportProfile(const CPulseProfile& p, const std::string& path) {
    Json j;
    j["kind"] = "pulseProfile";
    j["id"] = p.id;
    j["name"] = BytesToUtf8(p.name);
    j["profileType"] = NameOf(PROFILE_TYPES, p.profileType, path + ".profileType", "profile type");
    if (p.profileType == PROFILE_DYNAMIC_POSITIONING) {
        float rate = p.AccelRate();
        if (!std::isfinite(rate))
            throw FieldError(path + ".pulsesOrRate", "the configuration holds a rate that is not finite");
        j["pulsesOrRate"] = FloatForJson(rate);
    } else {
        j["pulsesOrRate"] = p.pulsesOrRate;
    }
    j["startFreq"] = p.startFreq;
    j["posFreq"] = p.posFreq;
    j["endFreq"] = p.endFreq;
    j["accelTimeMs"] = p.accelTimeMs;
    j["decelTimeMs"] = p.decelTimeMs;
    j["minFreqChange"] = p.minFreqChange;
    j["minEntryTimeMs"] = p.minEntryTimeMs;
    j["sFactor"] = p.sFactor;
    if (p.entryCount < 0 || p.entryCount > PROFILE_MAX_ENTRIES)
        throw FieldError(path + ".entries", "the configuration holds " + std::to_string(p.entryCount) + " entries");
    Json entries = Json::array();
    for (int i = 0; i < p.entryCount; ++i) entries.push_back(ProfileEntryHex(p, i));
    j["entries"] = entries;
    // A table that is not the one these parameters give here (made elsewhere, or by hand) names
    // the parameters it belongs to, so that an unedited document keeps it and an edited one
    // recalculates it. Parameters the reader refuses are not calculated.
    bool calculated = false;
    try {
        CPulseProfile read;
        ReadProfileParameters(j, path, read, {"kind", "id", "name", "entries"});
        CPulseProfile calc;
        CalculateTable(p, calc);
        calculated = SameTable(calc, p);
    } catch (const FieldError&) {}
    if (!calculated) j["entriesFor"] = ProfileParameterHex(p);
    return j;
}

uint64_t ParseHex16(const Json& v, const std::string& path) {
    if (!v.is_string() || v.get_ref<const std::string&>().size() != 16)
        throw FieldError(path, "expected 16 hex digits (the entry's 8 bytes as stored)");
    uint64_t bytes = 0;
    for (char c : v.get_ref<const std::string&>()) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            throw FieldError(path, "expected 16 hex digits (the entry's 8 bytes as stored)");
        bytes = bytes << 4 | uint64_t(d);
    }
    return bytes;
}

} // namespace

double FloatForJson(float value) {
    char text[32];
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, double(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return std::strtod(text, nullptr);
}

std::string ProfileEntryHex(const CPulseProfile& profile, int i) {
    const ProfileEntry& e = profile.entries[size_t(i)];
    uint8_t b[8] = {uint8_t(e.count), uint8_t(e.count >> 8), uint8_t(e.count >> 16), uint8_t(e.count >> 24),
                    uint8_t(e.freq),  uint8_t(e.freq >> 8),  uint8_t(e.aux),         uint8_t(e.aux >> 8)};
    char text[17];
    for (int k = 0; k < 8; ++k) std::snprintf(text + 2 * k, 3, "%02x", b[k]);
    return text;
}

void ReadProfileParameters(const Json& object, const std::string& path, CPulseProfile& p,
                           const std::initializer_list<const char*>& extraKeys) {
    CObjectReader r(object, path);
    for (const char* key : extraKeys) r.Find(key);
    p.profileType = uint8_t(r.Enum("profileType", PROFILE_TYPES));
    const std::string ratePath = r.PathOf("pulsesOrRate");
    if (p.profileType == PROFILE_DYNAMIC_POSITIONING) {
        // Hz per microsecond: the editor's 100..50000 pulses per second squared, times 1e-6.
        float rate = r.Float("pulsesOrRate");
        if (!(rate >= float(100e-6) && rate <= float(50000e-6)))
            throw FieldError(ratePath,
                             "acceleration rate out of range (0.0001..0.05 Hz per us, i.e. 100..50000 pulses/s²)");
        p.SetAccelRate(rate);
    } else {
        p.pulsesOrRate = uint32_t(r.Int("pulsesOrRate", 10, 4294967295LL));
    }
    p.startFreq = uint16_t(r.Int("startFreq", 20, 25000));
    p.posFreq = uint16_t(r.Int("posFreq", 20, 25000));
    p.endFreq = uint16_t(r.Int("endFreq", 20, 25000));
    p.accelTimeMs = uint16_t(r.Int("accelTimeMs", 10, 30000));
    p.decelTimeMs = uint16_t(r.Int("decelTimeMs", 10, 30000));
    int64_t change = r.Int("minFreqChange", 10, 100);
    if (change % 10 != 0) throw FieldError(r.PathOf("minFreqChange"), "whole percent only (10, 20, .. 100 tenths)");
    p.minFreqChange = uint8_t(change);
    p.minEntryTimeMs = uint8_t(r.Int("minEntryTimeMs", 1, 255));
    if (r.Has("sFactor")) p.sFactor = uint16_t(r.Int("sFactor", 0, 65535));
    if (p.profileType == PROFILE_DYNAMIC_POSITIONING) {
        if (p.startFreq >= p.posFreq) throw FieldError(r.PathOf("startFreq"), "Min Freq must be less than Max Freq!");
    } else {
        if (p.startFreq >= p.posFreq) throw FieldError(r.PathOf("startFreq"), "Start Freq must be less than Pos Freq!");
        if (p.profileType != PROFILE_SYMMETRICAL_SCURVE && p.endFreq >= p.posFreq)
            throw FieldError(r.PathOf("endFreq"), "End Freq must be less than Pos Freq!");
    }
    r.Finish();
}

namespace {

void ImportProfileBlock(const Json& j, const std::string& path, CPulseProfile& p, std::vector<std::string>* notes) {
    CObjectReader r(j, path);
    r.Find("kind");
    r.Find("id");
    p.name = r.Text("name", PROFILE_NAME_MAX);
    ReadProfileParameters(j, path, p, {"kind", "id", "name", "entries", "entriesFor"});
    const Json* entries = r.Find("entries");
    const Json* entriesFor = r.Find("entriesFor");
    const char* const tooFarApart =
        "The start and end frequencies are too far apart for the Pulse Count and Accel Time specified.";
    if (!entries) {
        if (entriesFor) throw FieldError(r.PathOf("entriesFor"), "only given with \"entries\"");
        // No table given: calculate it as the profile editor does on OK.
        if (p.Calculate() < 0) throw FieldError(path, tooFarApart);
        return;
    }
    const std::string epath = r.PathOf("entries");
    if (!entries->is_array()) throw FieldError(epath, "expected a list of 16-hex-digit entries");
    if (entries->size() > size_t(PROFILE_MAX_ENTRIES))
        throw FieldError(epath, "more than " + std::to_string(PROFILE_MAX_ENTRIES) + " entries");
    for (size_t i = 0; i < entries->size(); ++i) {
        uint64_t b = ParseHex16((*entries)[i], Index(epath, i));
        auto byte = [&](int k) { return uint32_t((b >> (56 - 8 * k)) & 0xFF); };
        ProfileEntry& e = p.entries[i];
        e.count = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        e.freq = uint16_t(byte(4) | byte(5) << 8);
        e.aux = uint16_t(byte(6) | byte(7) << 8);
    }
    p.entryCount = int32_t(entries->size());
    if (entriesFor) {
        const std::string fpath = r.PathOf("entriesFor");
        if (!entriesFor->is_string() || entriesFor->get_ref<const std::string&>().size() != 2 * PROFILE_PARAMETER_BYTES)
            throw FieldError(fpath, "expected 40 hex digits (the parameters the entries were stored with)");
        std::string given = entriesFor->get<std::string>();
        for (char& c : given) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                throw FieldError(fpath, "expected 40 hex digits (the parameters the entries were stored with)");
            c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        // The parameters the table was stored with: the table stays as it is.
        if (given == ProfileParameterHex(p)) return;
    }
    CPulseProfile calc;
    CalculateTable(p, calc);
    if (SameTable(calc, p)) return;
    // The entries belong to other parameters (edited since the export): the module must not run
    // the old table under the new parameters, so the table is made again as the editor makes it.
    if (calc.entryCount < 0)
        throw FieldError(path, std::string(tooFarApart) + " (the entries belong to other parameters)");
    std::copy(calc.entries.begin(), calc.entries.end(), p.entries.begin());
    p.entryCount = calc.entryCount;
    if (notes) notes->push_back(epath + ": recalculated; the table given belongs to other parameters");
}

} // namespace

Json ConfigToJson(const CConfigStore& store) {
    Json doc;
    doc["format"] = JSON_FORMAT_NAME;
    doc["version"] = JSON_FORMAT_VERSION;
    const CIOConfigBlock* io = store.IOConfig();
    if (store.Count() > 0 && (!io || store.At(0)->type != BLOCK_TYPE_IO_CONFIG))
        throw FieldError("io", "the configuration's first block is not its IO configuration");
    doc["io"] = io ? ExportIO(*io) : Json(nullptr);
    Json blocks = Json::array();
    for (int i = 1; i < store.Count(); ++i) {
        const CConfigBlock* b = store.At(i);
        const std::string path = Index("blocks", size_t(i - 1));
        if (auto* t = dynamic_cast<const CPresetTable*>(b)) {
            blocks.push_back(ExportPresetTable(*t, path));
        } else if (auto* p = dynamic_cast<const CPulseProfile*>(b)) {
            blocks.push_back(ExportProfile(*p, path));
        } else if (b->type == BLOCK_TYPE_IO_CONFIG) {
            throw FieldError(path, "the configuration holds a second IO configuration");
        } else {
            Json o;
            o["kind"] = "other";
            o["id"] = b->id;
            blocks.push_back(o);
        }
    }
    doc["blocks"] = blocks;
    return doc;
}

void ImportConfig(const Json& document, CConfigStore& store, std::vector<std::string>* notes) {
    store.Reset(true);
    try {
        CObjectReader r(document, "");
        // A document without the format mark is something else than a configuration: say so,
        // rather than name the first field it lacks.
        if (!document.contains("format"))
            throw FieldError("format",
                             std::string("missing field: not a configuration as talvo export writes it "
                                         "(that starts with \"format\": \"") +
                                 JSON_FORMAT_NAME + "\")");
        const Json& format = r.Need("format");
        if (!format.is_string() || format.get<std::string>() != JSON_FORMAT_NAME)
            throw FieldError("format", std::string("expected \"") + JSON_FORMAT_NAME + "\"");
        if (r.Int("version", 0, INT32_MAX) != JSON_FORMAT_VERSION)
            throw FieldError(
                "version",
                "unsupported version (this program reads version " + std::to_string(JSON_FORMAT_VERSION) + ")");
        const Json& ioJson = r.Need("io");
        const Json& blocks = r.Need("blocks");
        if (!blocks.is_array()) throw FieldError("blocks", "expected a list of blocks");
        r.Finish();

        store.Reset(false);
        if (ioJson.is_null()) {
            if (!blocks.empty())
                throw FieldError("io", "a configuration with tables or profiles needs its IO configuration");
        } else {
            store.Add(ImportIO(ioJson));
        }
        std::set<int> ids;
        static const Names KINDS = {"presetTable", "pulseProfile", "other"};
        for (size_t i = 0; i < blocks.size(); ++i) {
            const std::string path = Index("blocks", i);
            CObjectReader b(blocks[i], path);
            int kind = b.Enum("kind", KINDS);
            int id = int(b.Int("id", 1, 255));
            if (!ids.insert(id).second)
                throw FieldError(b.PathOf("id"), "file number " + std::to_string(id) + " is used twice");
            std::unique_ptr<CConfigBlock> block;
            if (kind == 0) {
                auto t = std::make_unique<CPresetTable>();
                ImportPresetTable(b, *t);
                b.Finish();
                block = std::move(t);
            } else if (kind == 1) {
                auto p = std::make_unique<CPulseProfile>();
                ImportProfileBlock(blocks[i], path, *p, notes);
                block = std::move(p);
            } else {
                b.Finish();
                block = CreateBlock(BLOCK_TYPE_OTHER);
            }
            block->id = uint8_t(id);
            store.Add(std::move(block));
        }
        const unsigned total = store.TotalBlocks();
        if (total > CFG_MAX_BLOCKS_IN_USE || store.Count() > 255)
            throw FieldError(
                "blocks",
                "the configuration needs " + std::to_string(total) + " blocks of the image; at most 255 may be in use");
    } catch (...) {
        store.Reset(true);
        throw;
    }
}

namespace {

std::array<uint8_t, CFG_IMAGE_SIZE> EncodedImage(CConfigStore& store) {
    store.ClearImage();
    store.Encode();
    std::array<uint8_t, CFG_IMAGE_SIZE> image;
    std::memcpy(image.data(), store.Image(), image.size());
    return image;
}

std::string BlockPath(size_t entry) { return entry == 0 ? std::string("io") : Index("blocks", entry - 1); }

// The field of `image` (laid out by its own directory) that holds byte `offset`, and what part
// of it that byte is.
std::pair<std::string, std::string> ImageField(const uint8_t* image, size_t offset) {
    if (offset < 4) return {"", "the image header"};
    if (offset < 6) return {"", "the image header's block total"};
    if (offset < CFG_HEADER_FIXED) return {"", "the image header's checksum"};
    const size_t n = image[3];
    if (offset < CFG_HEADER_FIXED + CFG_DIR_ENTRY_SIZE * n) {
        static const char* const parts[] = {"block id", "block type", "first block", "block count"};
        const size_t entry = (offset - CFG_HEADER_FIXED) / CFG_DIR_ENTRY_SIZE;
        return {BlockPath(entry),
                std::string("its directory entry (") + parts[(offset - CFG_HEADER_FIXED) % CFG_DIR_ENTRY_SIZE] + ")"};
    }
    for (size_t entry = 0; entry < n; ++entry) {
        const uint8_t* e = image + CFG_HEADER_FIXED + CFG_DIR_ENTRY_SIZE * entry;
        const size_t first = size_t(e[2]) * CFG_BLOCK_SIZE, size = size_t(e[3]) * CFG_BLOCK_SIZE;
        if (offset < first || offset >= first + size) continue;
        const size_t at = offset - first;
        const std::string path = BlockPath(entry);
        switch (e[1]) {
        case BLOCK_TYPE_IO_CONFIG:
            if (at < IO_OFF_DESCRIPTION) return {path + ".name", "its field"};
            if (at < IO_OFF_OUTPUT_MAP) return {path + ".description", "its field"};
            if (at < IO_OFF_INPUT_MAP) return {path + ".outputMap", "its field"};
            if (at < IO_OFF_SLOTS) return {path + ".inputMap", "its field"};
            if (at < IO_OFF_OUTPUTS) {
                const size_t k = (at - IO_OFF_SLOTS) % IO_SLOT_STRIDE;
                return {Index(path + ".slots", (at - IO_OFF_SLOTS) / IO_SLOT_STRIDE) +
                            (k < INPUT_FUNCTION_RECORD_SIZE ? ".function" : ".scaling"),
                        "its record"};
            }
            if (at < IO_OFF_OUTPUTS + IO_OUTPUT_COUNT * IO_OUTPUT_RECORD_SIZE)
                return {Index(path + ".outputs", (at - IO_OFF_OUTPUTS) / IO_OUTPUT_RECORD_SIZE), "its record"};
            return {path, "the unused end of the block"};
        case BLOCK_TYPE_PRESET_TABLE:
            if (at < PRESET_NAME_MAX) return {path + ".name", "its field"};
            if (at < PRESET_OFF_ENTRIES) return {path + ".entries", "the entry count"};
            return {Index(path + ".entries", (at - PRESET_OFF_ENTRIES) / 8),
                    "the entry or the unused end of the block"};
        case BLOCK_TYPE_PULSE_PROFILE:
            if (at < PROFILE_NAME_MAX) return {path + ".name", "its field"};
            if (at < PROFILE_OFF_PARAMETERS) return {path + ".entries", "the entry count"};
            if (at < PROFILE_OFF_ENTRIES) return {path, "its parameters"};
            return {Index(path + ".entries", (at - PROFILE_OFF_ENTRIES) / PROFILE_ENTRY_SIZE),
                    "the entry or the unused end of the block"};
        default: return {path, "the data of a block of unknown type " + std::to_string(e[1])};
        }
    }
    return {"", "outside every block"};
}

// Refuses when `image` differs from `encoded` (what the configuration it decodes to is stored
// as), naming the field of the first byte that differs.
void RequireSameImage(const uint8_t* image, const uint8_t* encoded, const char* what) {
    auto refuse = [&](size_t i) {
        auto [path, part] = ImageField(image, i);
        char bytes[160];
        std::snprintf(bytes, sizeof bytes, "image byte %zu (%s) is 0x%02X, but %s 0x%02X there", i, part.c_str(),
                      image[i], what, encoded[i]);
        throw FieldError(
            path, std::string(bytes) + ": the JSON form cannot keep it, so an export would change the configuration");
    };
    // The block total and the checksum (bytes 4..7) follow from the rest: a byte that makes them
    // differ is named instead, when there is one.
    for (size_t i = 0; i < CFG_IMAGE_SIZE; ++i)
        if (image[i] != encoded[i] && (i < 4 || i >= CFG_HEADER_FIXED)) refuse(i);
    for (size_t i = 4; i < CFG_HEADER_FIXED; ++i)
        if (image[i] != encoded[i]) refuse(i);
}

} // namespace

Json ExportConfig(CConfigStore& store, const uint8_t* storedImage) {
    if (storedImage) {
        // Everything of the stored image must be a field of the configuration it decodes to.
        CConfigStore decoded;
        std::memcpy(decoded.Image(), storedImage, CFG_IMAGE_SIZE);
        if (decoded.Decode() != DECODE_OK) throw FieldError("", "the image does not decode");
        const auto encoded = EncodedImage(decoded);
        RequireSameImage(storedImage, encoded.data(), "the configuration it holds is stored as");
    }
    Json doc = ConfigToJson(store);
    // The document must import back to the very same image; whatever it cannot keep, or the
    // reader refuses, is refused here with the field named.
    CConfigStore again;
    try {
        ImportConfig(Json::parse(doc.dump()), again);
    } catch (const FieldError& e) {
        throw FieldError(e.Path(),
                         std::string(e.what()).substr(e.Path().empty() ? 0 : e.Path().size() + 2) +
                             " (the reader refuses this, so an export would not import back)");
    }
    const auto before = EncodedImage(store);
    const auto after = EncodedImage(again);
    RequireSameImage(before.data(), after.data(), "its JSON form imports as");
    return doc;
}

std::vector<ImageDifference> ImageDifferences(const uint8_t* a, const uint8_t* b) {
    std::vector<ImageDifference> out;
    for (size_t i = 0; i < CFG_IMAGE_SIZE; ++i) {
        if (a[i] == b[i]) continue;
        auto [path, part] = ImageField(a, i);
        char line[200];
        std::snprintf(line, sizeof line, "image byte %zu (%s%s%s): 0x%02X -> 0x%02X", i, path.c_str(),
                      path.empty() ? "" : ", ", part.c_str(), a[i], b[i]);
        out.push_back({i, line});
    }
    return out;
}

Json ParseConfigJson(std::string_view text) {
    // Where the parser is: one frame per open object or list.
    struct Frame {
        bool list = false;
        size_t index = 0;
        std::string key;
        std::set<std::string> keys;
    };
    std::vector<Frame> frames;
    std::string duplicate;
    auto pathOf = [&](const std::string& key) {
        std::string path;
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            const Frame& f = frames[i];
            if (f.list)
                path += "[" + std::to_string(f.index) + "]";
            else
                path += (path.empty() ? "" : ".") + f.key;
        }
        return path.empty() ? key : path + "." + key;
    };
    auto elementDone = [&] {
        if (!frames.empty() && frames.back().list) ++frames.back().index;
    };
    Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
        if (!duplicate.empty()) return true;
        switch (event) {
        case Json::parse_event_t::object_start: frames.emplace_back(); break;
        case Json::parse_event_t::array_start:
            frames.emplace_back();
            frames.back().list = true;
            break;
        case Json::parse_event_t::key: {
            const std::string& key = parsed.get_ref<const std::string&>();
            if (!frames.back().keys.insert(key).second) duplicate = pathOf(key);
            frames.back().key = key;
            break;
        }
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            frames.pop_back();
            elementDone();
            break;
        case Json::parse_event_t::value: elementDone(); break;
        }
        return true;
    };
    Json doc = Json::parse(text.begin(), text.end(), callback);
    if (!duplicate.empty()) throw FieldError(duplicate, "the key appears twice in its object");
    return doc;
}

} // namespace talvo::cli
