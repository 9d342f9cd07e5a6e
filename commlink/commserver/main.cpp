// talvo-commserver - a simulated comm server on the endpoint "IPCCommServer", with the PLCs of a
// simulated plant behind its links, until SIGINT or SIGTERM.
//   talvo-commserver [--scenario FILE] [--links FILE] [--endpoint-dir DIR] [--select ID]
//                    [--udp [--port N]]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "commserver/SimCommServer.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Usage(const char* msg) {
    if (msg != nullptr) std::fprintf(stderr, "talvo-commserver: %s\n", msg);
    std::fprintf(stderr, "usage: talvo-commserver [--scenario FILE] [--links FILE] [--endpoint-dir DIR] "
                         "[--select ID] [--udp [--port N]]\n");
    return 2;
}

bool Number(const char* text, unsigned long max, unsigned long& out) {
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && out <= max;
}

} // namespace

int main(int argc, char** argv) {
    std::string scenarioPath, linksPath, dir = IPCEndpointDir();
    bool udp = false, haveSelect = false;
    unsigned long port = talvo::sim::SIM_DEFAULT_PORT, select = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--scenario" && i + 1 < argc) scenarioPath = argv[++i];
        else if (a == "--links" && i + 1 < argc) linksPath = argv[++i];
        else if (a == "--endpoint-dir" && i + 1 < argc) dir = argv[++i];
        else if (a == "--select" && i + 1 < argc) {
            if (!Number(argv[++i], 0xFFFFFFFFul, select)) return Usage("--select takes a link id");
            haveSelect = true;
        } else if (a == "--udp") udp = true;
        else if (a == "--port" && i + 1 < argc) {
            if (!Number(argv[++i], 65535, port)) return Usage("--port takes 0..65535");
        } else if (a == "--help" || a == "-h") return Usage(nullptr);
        else return Usage(("unknown argument '" + a + "'").c_str());
    }
    talvo::sim::SScenario scenario;
    std::string error;
    if (scenarioPath.empty()) scenario = talvo::sim::DemoPlant();
    else if (!talvo::sim::LoadScenario(scenarioPath, scenario, error)) {
        std::fprintf(stderr, "talvo-commserver: %s\n", error.c_str());
        return 1;
    }
    SCommServerSpec spec = DefaultCommServerSpec(scenario);
    if (!linksPath.empty()) {
        std::ifstream in(linksPath);
        std::stringstream text;
        text << in.rdbuf();
        if (!in || !ParseCommServerSpec(text.str(), spec, error)) {
            std::fprintf(stderr, "talvo-commserver: %s: %s\n", linksPath.c_str(), in ? error.c_str() : "cannot read");
            return 1;
        }
    }
    if (haveSelect) spec.defaultChoice = uint32_t(select);

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);

    talvo::sim::CSimulator plant(scenario);
    talvo::sim::SSimOptions options;
    options.udp = udp;
    options.port = uint16_t(port);
    if (!plant.Start(options, error)) {
        std::fprintf(stderr, "talvo-commserver: %s\n", error.c_str());
        return 1;
    }
    CSimCommServer server(plant, spec);
    if (!server.Start(dir, error)) {
        std::fprintf(stderr, "talvo-commserver: %s\n", error.c_str());
        return 1;
    }
    for (const SCommLinkSpec& l : spec.links)
        std::printf("link %u %s 0x%07X %s\n", unsigned(l.id), talvo::sim::FormatMac(l.device).c_str(),
                    unsigned(l.family), l.name.c_str());
    if (udp) std::printf("zei 127.255.255.255:%u\n", unsigned(plant.Port()));
    std::printf("ready %s\n", server.Path().c_str());
    std::fflush(stdout);
    while (!g_stop) sigsuspend(&waitMask);
    server.Stop();
    plant.Stop();
    return 0;
}
