// profile: a pulse profile's entry table and figures from its parameters.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "Commands.h"
#include "tables/PulseProfile.h"
#include "tables/RampStepper.h"

namespace talvo::cli {

namespace {

// Indexed directly by profile.profileType in the table output, so the captions must stand in the
// order of the PROFILE_ values; a new type needs its caption at its own index.
const char* const PROFILE_CAPTIONS[] = {"Trapezoid", "S-Curve", "Symmetrical S-Curve", "Dynamic Positioning",
                                        "Trapezoid w/Limits"};

int RunProfile(const std::string& input, bool table) {
    Json params;
    std::string error;
    if (input.empty() || input == "-") {
        std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        try {
            params = ParseConfigJson(text);
        } catch (const Json::exception& e) {
            PrintError(std::string("standard input: not valid JSON (") + e.what() + ")");
            return EXIT_FAILED;
        } catch (const FieldError& e) {
            PrintError(std::string("standard input: ") + e.what());
            return EXIT_FAILED;
        }
    } else if (!ReadJsonFile(input, params, error)) {
        PrintError(error);
        return EXIT_FAILED;
    }
    CPulseProfile profile;
    try {
        ReadProfileParameters(params, "", profile);
    } catch (const FieldError& e) {
        PrintError((input.empty() || input == "-" ? std::string("standard input") : input) + ": " + e.what());
        return EXIT_FAILED;
    }
    const int result = profile.Calculate();
    const bool withStats = result > 0 && profile.profileType != PROFILE_DYNAMIC_POSITIONING;
    ProfileStats stats;
    if (withStats) stats = profile.ComputeStats();
    const int count = result > 0 ? profile.entryCount : 0;

    if (!table) {
        Json out;
        out["result"] = result;
        out["entryCount"] = count;
        out["constEntryIndex"] = profile.constEntryIndex;
        out["blockCount"] = result > 0 ? profile.BlockCount() : 0u;
        Json entries = Json::array();
        for (int i = 0; i < count; ++i) entries.push_back(ProfileEntryHex(profile, i));
        out["entries"] = entries;
        if (withStats) {
            Json s;
            s["peakFreq"] = stats.peakFreq;
            s["totalTime"] = stats.totalTime;
            s["accelTime"] = stats.accelTime;
            s["decelTime"] = stats.decelTime;
            s["constTime"] = stats.constTime;
            s["accelPulses"] = stats.accelPulses;
            s["decelPulses"] = stats.decelPulses;
            out["stats"] = s;
        }
        std::printf("%s\n", out.dump(2).c_str());
    } else {
        std::printf("Profile type: %s\n", PROFILE_CAPTIONS[profile.profileType]);
        const bool trapezoid =
            profile.profileType == PROFILE_TRAPEZOID || profile.profileType == PROFILE_TRAPEZOID_WITH_LIMITS;
        if (result > 0 && trapezoid && count == 3) {
            // The ramp entries hold a step count and a rate (a float where Freq and Aux stand): shown
            // decoded, with the frequencies and pulses of the steps the module makes of them.
            CRampStepper stepper(profile);
            struct Ramp {
                uint32_t pulses = 0;
                unsigned from = 0, to = 0;
            } accel, decel;
            RampStep step;
            for (bool first = true; stepper.NextAccel(step); first = false) {
                if (first) accel.from = step.freq;
                accel.to = step.freq;
                accel.pulses += step.pulses;
            }
            for (bool first = true; stepper.NextDecel(step); first = false) {
                if (first) decel.from = step.freq;
                decel.to = step.freq;
                decel.pulses += step.pulses;
            }
            const ProfileEntry* e = profile.entries.data();
            std::printf("%5s  %-12s  %6s  %10s  %8s  %8s  %11s  %s\n", "Entry", "Part", "Steps", "Pulses", "First Hz",
                        "Last Hz", "Rate Hz/s", "Bytes");
            std::printf("%5d  %-12s  %6" PRIu32 "  %10" PRIu32 "  %8u  %8u  %11.1f  %s\n", 0, "acceleration",
                        e[0].count, accel.pulses, accel.from, accel.to, double(CPulseProfile::EntryRate(e[0])) * 1e6,
                        ProfileEntryHex(profile, 0).c_str());
            if (profile.profileType == PROFILE_TRAPEZOID)
                std::printf("%5d  %-12s  %6s  %10" PRIu32 "  %8u  %8u  %11s  %s  (constant)\n", 1, "positioning", "-",
                            e[1].count, unsigned(e[1].freq), unsigned(e[1].freq), "-",
                            ProfileEntryHex(profile, 1).c_str());
            else // the runs at the positioning and end frequencies last until the limit inputs end them
                std::printf("%5d  %-12s  %6s  %10s  %8u  %8u  %11s  %s  (constant; Count %" PRIu32
                            " is the end frequency in Hz; the limit inputs end both runs)\n",
                            1, "positioning", "-", "-", unsigned(e[1].freq), unsigned(e[1].freq), "-",
                            ProfileEntryHex(profile, 1).c_str(), e[1].count);
            std::printf("%5d  %-12s  %6" PRIu32 "  %10" PRIu32 "  %8u  %8u  %11.1f  %s\n", 2, "deceleration",
                        e[2].count, decel.pulses, decel.from, decel.to, double(CPulseProfile::EntryRate(e[2])) * 1e6,
                        ProfileEntryHex(profile, 2).c_str());
            std::printf("Start Freq: %u Hz (entry 1 Aux)\n", unsigned(e[1].aux));
        } else if (result > 0 && profile.profileType == PROFILE_DYNAMIC_POSITIONING) {
            const ProfileEntry& e = profile.entries[0];
            std::printf("%5s  %11s  %8s  %8s  %s\n", "Entry", "Rate Hz/s", "Min Hz", "Max Hz", "Bytes");
            std::printf("%5d  %11.1f  %8u  %8u  %s\n", 0, double(profile.AccelRate()) * 1e6, unsigned(e.freq),
                        unsigned(e.aux), ProfileEntryHex(profile, 0).c_str());
        } else if (result > 0) {
            std::printf("%5s  %10s  %6s  %6s  %s\n", "Entry", "Count", "Freq", "Aux", "Bytes");
            for (int i = 0; i < count; ++i) {
                const ProfileEntry& e = profile.entries[size_t(i)];
                std::printf("%5d  %10" PRIu32 "  %6u  %6u  %s%s\n", i, e.count, unsigned(e.freq), unsigned(e.aux),
                            ProfileEntryHex(profile, i).c_str(), i == profile.constEntryIndex ? "  (constant)" : "");
            }
        }
        const bool listed = profile.profileType == PROFILE_SCURVE || profile.profileType == PROFILE_SYMMETRICAL_SCURVE;
        if (listed)
            std::printf("Total Entries: %d\n", count);
        else
            std::printf("Total Entries: ---\n");
        std::printf("Blocks Used: %u\n", profile.BlockCount());
        if (withStats) {
            if (profile.profileType == PROFILE_TRAPEZOID_WITH_LIMITS) {
                std::printf("Accel Pulses: %u\nDecel Pulses: %u\n", unsigned(stats.accelPulses),
                            unsigned(stats.decelPulses));
            } else {
                std::printf("Peak Freq: %d Hz\n", int(stats.peakFreq));
                std::printf("Total Time: %.2f sec\n", stats.totalTime);
                std::printf("Accel Time: %d ms\n", int(stats.accelTime * 1000));
                std::printf("Decel Time: %d ms\n", int(stats.decelTime * 1000));
            }
        }
    }
    if (result < 0) {
        PrintError("The start and end frequencies are too far apart for the Pulse Count and Accel Time specified.");
        return EXIT_FAILED;
    }
    return result > 0 ? EXIT_OK : EXIT_FAILED;
}

} // namespace

void AddProfileCommand(CLI::App& app, CommandSet& commands) {
    auto* sub = app.add_subcommand("profile", "Calculate a pulse profile from its parameters (one JSON object)");
    // Parsing fills these variables only after this function has returned, so they live on the
    // heap; the action's captured copies of the pointers keep them alive until it runs.
    auto input = std::make_shared<std::string>();
    auto table = std::make_shared<bool>(false);
    sub->add_option("FILE", *input, "JSON file with the parameters (default: standard input)");
    sub->add_flag("--table", *table, "Print the entries and figures as a readable table");
    sub->footer(
        "The object holds the parameters as talvo export writes them in a pulse profile block:\n"
        "  profileType    trapezoid, sCurve, symmetricalSCurve, dynamicPositioning or trapezoidWithLimits\n"
        "  pulsesOrRate   total pulses 10..4294967295 (dynamicPositioning: the rate, 0.0001..0.05 Hz per us)\n"
        "  startFreq, posFreq, endFreq   Hz, 20..25000 (start and end below posFreq)\n"
        "  accelTimeMs, decelTimeMs      10..30000\n"
        "  minFreqChange  tenths of a percent, 10..100 in steps of 10;  minEntryTimeMs  1..255\n"
        "  sFactor        optional, 0..65535\n"
        "e.g. {\"profileType\": \"trapezoid\", \"pulsesOrRate\": 10000, \"startFreq\": 100, \"posFreq\": 1000,\n"
        "      \"endFreq\": 100, \"accelTimeMs\": 1000, \"decelTimeMs\": 1000, \"minFreqChange\": 10,\n"
        "      \"minEntryTimeMs\": 10}");
    commands.Add(sub, [input, table] { return RunProfile(*input, *table); });
}

} // namespace talvo::cli
