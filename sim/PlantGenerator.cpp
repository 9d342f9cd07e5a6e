#include "talvo/sim/PlantGenerator.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace talvo::sim {

std::string PlantScenarioJson(int controllers, int modules) {
    if (controllers < 1 || controllers > PLANT_MAX_CONTROLLERS || modules < 0 || modules > PLANT_MAX_MODULES) return "";
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (int i = 0; i < controllers; ++i) {
        const int line = i + 1;
        char ip[32], mac[32];
        std::snprintf(ip, sizeof ip, "127.1.%d.%d", i / 250, 1 + i % 250);
        std::snprintf(mac, sizeof mac, "00:E0:62:30:%02X:%02X", line >> 8, line & 0xFF);
        nlohmann::ordered_json slots = nlohmann::ordered_json::array();
        for (int m = 1; m <= modules; ++m) {
            char name[24], description[48];
            std::snprintf(name, sizeof name, "L%dM%d", line, m);
            std::snprintf(description, sizeof description, "module %d of line %d", m, line);
            slots.push_back({{"slot", m},
                             {"kind", "talvo"},
                             {"mode", "program"},
                             {"serialNumber", 0x030000 + i * 16 + m},
                             {"configuration",
                              {{"name", name},
                               {"description", description},
                               {"functions", {{{"slot", 0}, {"type", "upCounter"}}}}}}});
        }
        devices.push_back({{"ip", ip},
                           {"mac", mac},
                           {"platform", 2},
                           {"nodeNumber", line},
                           {"nodeName", std::string("Line ") + std::to_string(line)},
                           {"description", std::string("controller ") + std::to_string(line) + " of a generated plant"},
                           {"bases", {{{"base", 0}, {"modules", slots}}}}});
    }
    return nlohmann::ordered_json{{"devices", devices}}.dump(1) + "\n";
}

} // namespace talvo::sim
