// talvo-commserver - a simulated comm server on the endpoint "IPCCommServer", with the PLCs of a
// simulated plant behind its links, until SIGINT or SIGTERM.
//   talvo-commserver [--scenario FILE] [--links FILE] [--endpoint-dir DIR] [--select ID]
//                    [--udp [--port N]]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commserver/SimCommServer.h"
#include "talvo/sim/ProgramScaffold.h"

namespace {

using talvo::sim::ParseNumber;

constexpr const char* USAGE =
    "usage: talvo-commserver [--scenario FILE] [--links FILE] [--endpoint-dir DIR] "
    "[--select ID] [--udp [--port N]]\n";

int Usage(const char* msg) {
    if (msg != nullptr) std::fprintf(stderr, "talvo-commserver: %s\n", msg);
    std::fputs(USAGE, stderr);
    return 2;
}

// The help asked for: on standard output, exit 0.
int Help() {
    std::printf(
        "talvo-commserver - a simulated comm server with the PLCs of a simulated plant behind its links\n\n%s\n"
        "  --scenario FILE      the plant (JSON, as for talvo-sim); default: the demo plant\n"
        "  --links FILE         the server's links (JSON); default: one link per device of the plant\n"
        "  --endpoint-dir DIR   where its endpoint is made\n"
        "  --select ID          the link its selection answers with\n"
        "  --udp                also offer the plant's devices on loopback UDP\n"
        "  --port N             their UDP port (0..65535)\n\n"
        "It prints its links, then \"ready\" and its endpoint, and runs until SIGINT or SIGTERM.\n",
        USAGE);
    return talvo::sim::FlushedExit();
}

} // namespace

int main(int argc, char** argv) {
    std::string scenarioPath, linksPath, dir = IPCEndpointDir();
    bool udp = false, haveSelect = false;
    unsigned long port = talvo::sim::SIM_DEFAULT_PORT, select = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scenario" && i + 1 < argc)
            scenarioPath = argv[++i];
        else if (a == "--links" && i + 1 < argc)
            linksPath = argv[++i];
        else if (a == "--endpoint-dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--select" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 0xFFFFFFFFul, select)) return Usage("--select takes a link id");
            haveSelect = true;
        } else if (a == "--udp")
            udp = true;
        else if (a == "--port" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], 65535, port)) return Usage("--port takes 0..65535");
        } else if (a == "--help" || a == "-h")
            return Help();
        else if (a == "--scenario" || a == "--links" || a == "--endpoint-dir" || a == "--select" || a == "--port")
            return Usage((a + " needs a value").c_str());
        else
            return Usage(("unknown argument '" + a + "'").c_str());
    }
    talvo::sim::SScenario scenario;
    std::string error;
    if (scenarioPath.empty())
        scenario = talvo::sim::DemoPlant();
    else if (!talvo::sim::LoadScenario(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "talvo-commserver: %s\n", error.c_str());
        return 1;
    }
    SCommServerConfig config = DefaultCommServerConfig(scenario);
    if (!linksPath.empty()) {
        std::error_code ec;
        if (std::filesystem::is_directory(linksPath, ec)) {
            std::fprintf(stderr, "talvo-commserver: %s: is a directory, not a file\n", linksPath.c_str());
            return 1;
        }
        std::ifstream in(linksPath);
        std::stringstream text;
        text << in.rdbuf();
        if (!in || !ParseCommServerConfig(text.str(), config, error)) {
            std::fprintf(stderr, "talvo-commserver: %s: %s\n", linksPath.c_str(), in ? error.c_str() : "cannot read");
            return 1;
        }
    }
    if (haveSelect) config.defaultChoice = uint32_t(select);

    talvo::sim::CStopSignals stop;

    talvo::sim::CSimulator plant(scenario);
    talvo::sim::SSimOptions options;
    options.udp = udp;
    options.port = uint16_t(port);
    if (!plant.Start(options, error)) {
        std::fprintf(stderr, "talvo-commserver: %s\n", error.c_str());
        return 1;
    }
    CSimCommServer server(plant, config);
    if (!server.Start(dir, error)) {
        std::fprintf(stderr, "talvo-commserver: %s\n", error.c_str());
        return 1;
    }
    for (const SCommLinkConfig& l : config.links)
        std::printf("link %u %s 0x%07X %s\n", unsigned(l.id), talvo::sim::FormatMac(l.device).c_str(),
                    unsigned(l.family), l.name.c_str());
    if (udp) std::printf("zei 127.255.255.255:%u\n", unsigned(plant.Port()));
    std::printf("ready %s\n", server.Path().c_str());
    std::fflush(stdout);
    stop.Wait();
    server.Stop();
    plant.Stop();
    return 0;
}
