// talvo-sim - runs a simulated plant on loopback until SIGINT or SIGTERM.
//   talvo-sim [--scenario FILE | --plant N [--modules M] [--print-scenario]] [--port N] [--serial] [--version]
#include <cstdio>
#include <string>

#include "TalvoVersion.h"
#include "talvo/sim/PlantGenerator.h"
#include "talvo/sim/ProgramScaffold.h"
#include "talvo/sim/Simulator.h"

namespace {

int Usage(const char* msg) {
    if (msg != nullptr) std::fprintf(stderr, "talvo-sim: %s\n", msg);
    std::fprintf(stderr,
                 "usage: talvo-sim [--scenario FILE | --plant N [--modules M] [--print-scenario]] [--port N] "
                 "[--serial] [--version]\n");
    return 2;
}

// The help asked for: on standard output, exit 0.
int Help() {
    std::printf(
        "talvo-sim - a simulated plant of ZEI devices with TALVO modules, on loopback (127.0.0.0/8)\n"
        "\n"
        "usage: talvo-sim [--scenario FILE | --plant N [--modules M] [--print-scenario]] [--port N] [--serial]\n"
        "                 [--version]\n"
        "\n"
        "  --scenario FILE  the plant to simulate (JSON: devices, bases, modules, faults); default: the demo plant\n"
        "  --plant N        a generated plant of N controllers (1..4096) \"Line 1\" .. at 127.1.0.1 .., each with\n"
        "                   3 TALVO modules in base 0 (--modules M: 0..15), every module configured on its own\n"
        "  --print-scenario print the generated plant as a scenario file and exit\n"
        "  --port N         the UDP port the devices listen on (0..65535)\n"
        "  --serial         also offer a device on a pseudo-terminal (its path is printed)\n"
        "  --version        print the version and exit\n"
        "\n"
        "It prints one line per device (MAC, address:port, type), then \"ready\", and runs until SIGINT or\n"
        "SIGTERM. The workbench finds its devices when ZEI_BROADCAST_ADDR names their broadcast address\n"
        "(scripts/demo shows how).\n");
    return talvo::sim::FlushedExit();
}

} // namespace

int main(int argc, char** argv) {
    std::string scenarioPath;
    unsigned long plant = 0, modules = 3;
    bool printScenario = false;
    talvo::sim::SSimOptions options;
    options.port = talvo::sim::SIM_DEFAULT_PORT;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scenario" && i + 1 < argc) {
            scenarioPath = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            unsigned long p = 0;
            if (!talvo::sim::ParseNumber(argv[++i], 65535, p)) return Usage("--port takes 0..65535");
            options.port = static_cast<uint16_t>(p);
        } else if (a == "--plant" && i + 1 < argc) {
            if (!talvo::sim::ParseNumber(argv[++i], talvo::sim::PLANT_MAX_CONTROLLERS, plant) || plant == 0)
                return Usage("--plant takes 1..4096 controllers");
        } else if (a == "--modules" && i + 1 < argc) {
            if (!talvo::sim::ParseNumber(argv[++i], talvo::sim::PLANT_MAX_MODULES, modules))
                return Usage("--modules takes 0..15");
        } else if (a == "--print-scenario") {
            printScenario = true;
        } else if (a == "--serial") {
            options.serial = true;
        } else if (a == "--version") {
            std::printf("talvo-sim %s\n", TALVO_VERSION_STRING);
            return talvo::sim::FlushedExit();
        } else if (a == "--help" || a == "-h") {
            return Help();
        } else if (a == "--scenario" || a == "--port" || a == "--plant" || a == "--modules") {
            return Usage((a + " needs a value").c_str());
        } else {
            return Usage(("unknown argument '" + a + "'").c_str());
        }
    }
    if (plant != 0 && !scenarioPath.empty()) return Usage("--plant and --scenario exclude each other");
    if (plant == 0 && (printScenario || modules != 3)) return Usage("--modules and --print-scenario go with --plant");
    talvo::sim::SScenario scenario;
    std::string error;
    if (plant != 0) {
        const std::string text = talvo::sim::PlantScenarioJson(int(plant), int(modules));
        if (printScenario) {
            std::fputs(text.c_str(), stdout);
            return talvo::sim::FlushedExit();
        }
        if (!talvo::sim::ParseScenario(text, scenario, error)) {
            std::fprintf(stderr, "talvo-sim: %s\n", error.c_str());
            return 1;
        }
    } else if (scenarioPath.empty()) {
        scenario = talvo::sim::DemoPlant();
    } else if (!talvo::sim::LoadScenario(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "talvo-sim: %s\n", error.c_str());
        return 1;
    }
    talvo::sim::CStopSignals stop;

    talvo::sim::CSimulator sim(std::move(scenario));
    if (!sim.Start(options, error)) {
        std::fprintf(stderr, "talvo-sim: %s\n", error.c_str());
        return 1;
    }
    for (const auto& d : sim.Devices())
        std::printf("device %s %s:%u %s\n", talvo::sim::FormatMac(d.mac).c_str(), d.ip.c_str(),
                    static_cast<unsigned>(d.port), d.typeName.c_str());
    if (!sim.SerialPath().empty()) std::printf("serial %s\n", sim.SerialPath().c_str());
    std::printf("ready\n");
    std::fflush(stdout);
    stop.Wait();
    sim.Stop();
    return 0;
}
