// talvo backup of generated plants (talvo-sim --plant) of 16, 256 and 1,000 controllers with 3
// TALVO modules each, as a person runs it: the talvo program against the simulator in this
// process. Per plant: the wall time, the time per module, and the peak memory (RSS) of the whole
// process tree of the command (talvo and its workers, sampled every 10 ms), at the default --jobs.
// Then one discovery of the largest plant as the plant commands make it: the query (its window)
// and the reads of every device's definition.
//
//   build/bin/plant_bench [--controllers 16,256,1000] [--jobs N,...] [--full] [--runs N]
//
// --jobs measures the given numbers of workers instead of the default (how the default was
// chosen); --full gives every module a full 255-block configuration instead of its own small one.
// Release build (-DTALVO_BENCH=ON). Goals: no cliff; time per module at 1,000 at most 1.3 times
// that at 16; peak RSS of the tree at most 256 MB.
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "PlantOperations.h"
#include "config/ConfigStore.h"
#include "talvo/sim/PlantGenerator.h"
#include "talvo/sim/Simulator.h"
#include "testkit/TransferPlant.h"

extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::vector<int> Numbers(const std::string& text) {
    std::vector<int> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty()) out.push_back(std::atoi(part.c_str()));
    return out;
}

// A field of a /proc file of the process in kB (0 when it is gone).
long ProcKb(pid_t pid, const char* file, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    const size_t n = std::strlen(field);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
    return 0;
}

// The memory of `root` and all its descendants in kB: the sum of their RSS (which counts the
// pages they share, such as the program's code, once in each), and of their PSS (shared pages
// divided among those that share them: what the tree takes from the machine).
struct STreeMemory {
    long rss = 0, pss = 0;
};
void AddTree(pid_t root, STreeMemory& m) {
    m.rss += ProcKb(root, "status", "VmRSS:");
    m.pss += ProcKb(root, "smaps_rollup", "Pss:");
    DIR* tasks = opendir(("/proc/" + std::to_string(root) + "/task").c_str());
    if (tasks == nullptr) return;
    while (dirent* t = readdir(tasks)) {
        if (t->d_name[0] == '.') continue;
        std::ifstream children("/proc/" + std::to_string(root) + "/task/" + t->d_name + "/children");
        for (pid_t child; children >> child;) AddTree(child, m);
    }
    closedir(tasks);
}

struct SRun {
    double wall = 0;
    int modulesOk = 0, modules = 0;
    long peakTreeKb = 0, peakTreePssKb = 0;
    int status = -1;
};

// Runs `talvo backup` with the arguments and samples its process tree until it ends.
SRun Backup(const std::string& dir, int jobs) {
    std::vector<std::string> args = {TALVO_PROGRAM, "backup", "--json"};
    if (jobs > 0) args.insert(args.end(), {"--jobs", std::to_string(jobs)});
    args.push_back(dir);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir + ".json";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    SRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&files);
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        while (!done) {
            STreeMemory m;
            AddTree(pid, m);
            run.peakTreeKb = std::max(run.peakTreeKb, m.rss);
            run.peakTreePssKb = std::max(run.peakTreePssKb, m.pss);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    int status = 0;
    waitpid(pid, &status, 0);
    run.wall = Seconds(start);
    done = true;
    sampler.join();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out);
    const auto summary = nlohmann::json::parse(in, nullptr, false);
    if (summary.is_object())
        for (const auto& c : summary["controllers"])
            for (const auto& m : c["modules"]) {
                ++run.modules;
                run.modulesOk += m.value("ok", false) ? 1 : 0;
            }
    return run;
}

// One discovery as the plant commands make it: the query, then every device's definition read
// (each device opened, all reads waiting together).
void Discovery(int controllers) {
    ZEIOpen(ZEI_API_VERSION);
    ZEITransportRec transport{};
    transport.kind = ZEI_TRANSPORT_SOCKET;
    transport.protocol = ZEI_PROTOCOL_UDP;
    ZEIOpenTransport(&transport, ZEI_API_VERSION, nullptr);
    const uint32_t window = ZEIGetQueryTimeout();
    std::vector<ZEIDeviceRec> found(4096);
    uint16_t count = uint16_t(found.size());
    const auto start = std::chrono::steady_clock::now();
    ZEIQueryDevices(&transport, found.data(), &count, ZEI_API_VERSION);
    const double query = Seconds(start);
    found.resize(std::min<size_t>(count, found.size()));
    // The definitions: sent to every device without waiting, then the replies gathered.
    const auto reads = std::chrono::steady_clock::now();
    for (auto& d : found) ZEIOpenDevice(&transport, &d, ZEI_API_VERSION, 0, 0, 1);
    std::vector<bool> pending(found.size(), true);
    size_t left = found.size();
    for (int attempt = 0; attempt < 4 && left > 0; ++attempt) {
        for (size_t i = 0; i < found.size(); ++i) {
            if (!pending[i]) continue;
            uint8_t def[42];
            if (ZEIReadDeviceDef(&found[i], def, sizeof def) != ZEI_ERR_TIMEOUT) {
                pending[i] = false;
                --left;
            }
        }
        const auto wait = std::chrono::steady_clock::now();
        while (left > 0 && Seconds(wait) < 0.25) {
            for (size_t i = 0; i < found.size(); ++i) {
                if (!pending[i]) continue;
                uint8_t reply[200];
                int length = sizeof reply;
                if (ZEIGetResponse(&found[i], reply, &length, 1) == 0) {
                    pending[i] = false;
                    --left;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    const double definitions = Seconds(reads);
    for (auto& d : found) ZEICloseDevice(&d);
    ZEICloseTransport(&transport);
    ZEIClose();
    std::printf(
        "discovery of %d controllers: %zu answered in %.3f s (window %u ms), %zu definitions read in "
        "%.3f s; %.3f s in all\n",
        controllers, found.size(), query, window, found.size() - left, definitions, query + definitions);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> plants = {16, 256, 1000}, jobs = {0};
    bool full = false;
    int runs = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--controllers" && i + 1 < argc)
            plants = Numbers(argv[++i]);
        else if (a == "--jobs" && i + 1 < argc)
            jobs = Numbers(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--full")
            full = true;
        else {
            std::fprintf(stderr, "usage: plant_bench [--controllers N,...] [--jobs N,...] [--full] [--runs N]\n");
            return 2;
        }
    }
    const auto dir = std::filesystem::temp_directory_path() / ("talvo-plant-bench-" + std::to_string(getpid()));
    std::printf("%11s  %5s  %7s  %7s  %8s  %14s  %17s  %17s\n", "controllers", "jobs", "modules", "read", "wall s",
                "ms per module", "peak tree RSS MB", "peak tree PSS MB");
    for (const int n : plants) {
        talvo::sim::SScenario scenario;
        std::string error;
        if (!talvo::sim::ParseScenario(talvo::sim::PlantScenarioJson(n, 3), scenario, error)) {
            std::fprintf(stderr, "plant_bench: %s\n", error.c_str());
            return 1;
        }
        talvo::sim::CSimulator sim(std::move(scenario));
        if (!sim.Start(talvo::sim::SSimOptions{}, error)) {
            std::fprintf(stderr, "plant_bench: %s\n", error.c_str());
            return 1;
        }
        setenv("ZEI_BROADCAST_ADDR", sim.BroadcastAddress().c_str(), 1);
        if (full) {
            CConfigStore store;
            transfer::FillToCapacity(store);
            store.Encode();
            std::array<uint8_t, CFG_IMAGE_SIZE> image{};
            std::memcpy(image.data(), store.Image(), image.size());
            for (const auto& d : sim.Devices())
                for (int slot = 1; slot <= 3; ++slot)
                    sim.WithModule(d.mac, 0, slot, [&](talvo::sim::CTalvoModule& m) { m.SetStoredImage(image); });
        }
        for (const int j : jobs)
            for (int r = 0; r < runs; ++r) {
                std::error_code ec;
                std::filesystem::remove_all(dir, ec);
                const SRun run = Backup(dir.string(), j);
                std::printf("%11d  %5d  %7d  %7d  %8.2f  %14.2f  %17.1f  %17.1f%s\n", n,
                            j > 0 ? j : talvo::cli::PLANT_JOBS_DEFAULT, run.modules, run.modulesOk, run.wall,
                            run.modules > 0 ? 1000 * run.wall / run.modules : 0.0, run.peakTreeKb / 1024.0,
                            run.peakTreePssKb / 1024.0, run.status == 0 ? "" : "  (not every module read)");
                std::fflush(stdout);
            }
        if (n == *std::max_element(plants.begin(), plants.end())) Discovery(n);
        sim.Stop();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::remove(dir.string() + ".json", ec);
    return 0;
}
