// talvo-sim - runs a simulated plant on loopback until SIGINT or SIGTERM.
//   talvo-sim [--scenario FILE] [--port N] [--serial] [--version]
#include <cstdio>
#include <string>

#include "TalvoVersion.h"
#include "talvo/sim/ProgramScaffold.h"
#include "talvo/sim/Simulator.h"

namespace {

// Returns 2 so that main can return the call itself. Status 1 is kept for a scenario that does not
// load and for a simulator that does not start. With a null msg the usage line is printed alone.
int Usage(const char* msg) {
    if (msg != nullptr) std::fprintf(stderr, "talvo-sim: %s\n", msg);
    std::fprintf(stderr, "usage: talvo-sim [--scenario FILE] [--port N] [--serial] [--version]\n");
    return 2;
}

// The help asked for: on standard output, exit 0.
int Help() {
    std::printf(
        "talvo-sim - a simulated plant of ZEI devices with TALVO modules, on loopback (127.0.0.0/8)\n"
        "\n"
        "usage: talvo-sim [--scenario FILE] [--port N] [--serial] [--version]\n"
        "\n"
        "  --scenario FILE  the plant to simulate (JSON: devices, bases, modules, faults); default: the demo plant\n"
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
    talvo::sim::SSimOptions options;
    options.port = talvo::sim::SIM_DEFAULT_PORT;
    // The --scenario and --port branches need a following argument. A trailing "--port" therefore
    // falls through to the later branch that names the missing value. Whatever follows is taken as
    // the value: "--scenario --serial" reads "--serial" as the file name.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scenario" && i + 1 < argc) {
            scenarioPath = argv[++i];
        } else if (a == "--port" && i + 1 < argc) {
            unsigned long p = 0;
            // 65535 is passed as the upper limit, so the cast to uint16_t below loses nothing.
            if (!talvo::sim::ParseNumber(argv[++i], 65535, p)) return Usage("--port takes 0..65535");
            options.port = static_cast<uint16_t>(p);
        } else if (a == "--serial") {
            options.serial = true;
        } else if (a == "--version") {
            std::printf("talvo-sim %s\n", TALVO_VERSION_STRING);
            return talvo::sim::FlushedExit();
        } else if (a == "--help" || a == "-h") {
            return Help();
        } else if (a == "--scenario" || a == "--port") {
            return Usage((a + " needs a value").c_str());
        } else {
            return Usage(("unknown argument '" + a + "'").c_str());
        }
    }
    talvo::sim::SScenario scenario;
    std::string error;
    if (scenarioPath.empty()) {
        scenario = talvo::sim::DemoPlant();
    } else if (!talvo::sim::LoadScenario(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "talvo-sim: %s\n", error.c_str());
        return 1;
    }
    // Declared before sim, so it exists before the simulator starts and is destroyed after it.
    talvo::sim::CStopSignals stop;

    // The scenario is moved from here; read device data through sim afterwards.
    talvo::sim::CSimulator sim(std::move(scenario));
    if (!sim.Start(options, error)) {
        std::fprintf(stderr, "talvo-sim: %s\n", error.c_str());
        return 1;
    }
    for (const auto& d : sim.Devices())
        std::printf("device %s %s:%u %s\n", talvo::sim::FormatMac(d.mac).c_str(), d.ip.c_str(),
                    static_cast<unsigned>(d.port), d.typeName.c_str());
    if (!sim.SerialPath().empty()) std::printf("serial %s\n", sim.SerialPath().c_str());
    // Comes after the device lines and the serial path, so a program that waits for "ready" has
    // already received them.
    std::printf("ready\n");
    // Standard output to a pipe is fully buffered. Without this flush a waiting parent would see
    // nothing while Wait blocks.
    std::fflush(stdout);
    stop.Wait();
    sim.Stop();
    return 0;
}
