// Discovery of plants larger than one query's first room (256 answers): discover lists every
// controller, backup reads every one of them, and a device that is no controller is neither
// listed nor backed up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "RunTalvo.h"
#include "support/Fixtures.h"
#include "talvo/sim/Simulator.h"

using Json = nlohmann::ordered_json;

namespace {

// `controllers` base controllers with one TALVO module each (a small device keeps the test quick),
// and one Ethernet communication module, spread over 127.A.x.y.
talvo::sim::SScenario Plant(int controllers, int a) {
    talvo::sim::SScenario s;
    for (int d = 0; d <= controllers; ++d) {
        talvo::sim::SDeviceSpec device;
        device.ip = "127." + std::to_string(a) + "." + std::to_string(1 + d / 200) + "." + std::to_string(10 + d % 200);
        device.mac = {0x00, 0xE0, 0x62, 0x30, uint8_t(d >> 8), uint8_t(d)};
        device.nodeName = "Line " + std::to_string(d + 1);
        if (d == controllers) {
            device.family = 1; // a communication module: no TALVO modules behind it
        } else {
            talvo::sim::SBaseSpec base;
            talvo::sim::SModuleSpec module;
            module.slot = 1;
            module.config.source = talvo::sim::SConfigSpec::Source::Described;
            module.config.name = "L" + std::to_string(d + 1);
            base.modules.push_back(module);
            device.bases.push_back(base);
        }
        s.devices.push_back(device);
    }
    return s;
}

TEST(DiscoveryScale, EveryControllerIsListedAndBackedUpAndTheCommModuleNeither) {
    for (const int controllers : {257, 300}) {
        SCOPED_TRACE(controllers);
        talvo::sim::CSimulator sim(Plant(controllers, 100 + getpid() % 100));
        std::string error;
        ASSERT_TRUE(sim.Start(talvo::sim::SSimOptions{}, error)) << error;
        CScopedEnv broadcast("ZEI_BROADCAST_ADDR", sim.BroadcastAddress());
        const std::string comm = sim.Devices().back().ip;

        CTalvoRun run = RunTalvo({"discover", "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::set<std::string> names;
        for (const Json& d : Json::parse(run.out)) names.insert(d["name"].get<std::string>());
        EXPECT_EQ(names.size(), size_t(controllers));
        EXPECT_EQ(names.count("Line " + std::to_string(controllers + 1)), 0u); // the comm module
        run = RunTalvo({"discover"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("1 more device answered that is not a controller holding TALVO modules"),
                  std::string::npos)
            << run.err;

        CTempDir dir;
        const std::string folder = dir.File("plant").string();
        run = RunTalvo({"backup", folder});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const Json manifest = Json::parse(ReadFileBytes(dir.File("plant/manifest.json")), nullptr, false);
        ASSERT_TRUE(manifest.is_object()) << run.err;
        EXPECT_EQ(manifest["modules"].size(), size_t(controllers));
        EXPECT_TRUE(manifest["failures"].empty()) << manifest["failures"].dump();
        EXPECT_EQ(run.out.find(" " + comm + " "), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::to_string(controllers) + " of " + std::to_string(controllers) + " devices"),
                  std::string::npos)
            << run.out;
        // Asked for by name, it is named for what it is.
        run = RunTalvo({"backup", "--devices", comm, dir.File("one").string()});
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.out.find("not a controller that holds TALVO modules"), std::string::npos) << run.out;
    }
}

} // namespace
