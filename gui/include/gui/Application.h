#pragma once
// The TALVOwbD program: its options, the demo plant it can start in-process, and the run that
// hands the workbench's entry functions an opened device the way a host does.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CQtUiHost;

struct CDesktopOptions {
    enum class ELink { Ethernet, Serial, CommServer };
    ELink link = ELink::Ethernet;
    // --ethernet IP|MAC, --serial COMn: the device to open before the workbench starts (empty: the
    // workbench's own device selection).
    std::string device;
    std::string commServerLink; // --comm-server LINKID (reserved for the comm-server link)
    bool offline = false;
    bool demo = false;
    bool help = false;
    bool version = false;
    bool uninstall = false;
    std::string folder;
    std::string file;
    // TALVOwbD FILE...: the configuration files to open, each read as Read File reads it once the
    // workbench shows a module (without a link option: offline, through the Offline Setup).
    std::vector<std::string> openFiles;
    // The arguments that are no FILE, in their order (a further FILE gets a TALVOwbD of its own
    // with these).
    std::vector<std::string> optionArgs;
};

// Exit codes of TALVOwbD.
enum EDesktopExit { DESKTOP_OK = 0, DESKTOP_FAILED = 1, DESKTOP_USAGE = 2 };

// Parses the program's arguments (without argv[0]); false with `error` on a bad command line.
bool ParseDesktopArguments(const std::vector<std::string>& args, CDesktopOptions& options, std::string& error);
std::string DesktopUsage();
std::string DesktopVersion();

// Removes what the desktop left for the user (its settings file); 0.
int RemoveDesktopSettings();

// Starts this program again with the options of `options` and `file` to open, without waiting for
// it; empty when started, else what went wrong.
std::string StartDesktopForFile(const CDesktopOptions& options, const std::string& file);

// The simulated demo plant, running in this process on loopback.
class CDemoPlant {
public:
    CDemoPlant();
    ~CDemoPlant();
    // Starts it (with a serial pseudo-terminal when `serial`); false with `error`.
    bool Start(bool serial, std::string& error);
    // "127.255.255.255:PORT", for ZEI_BROADCAST_ADDR.
    std::string BroadcastAddress() const;
    std::string SerialPath() const;
    // The first device's IP address.
    std::string FirstDeviceIp() const;

private:
    struct SImpl;
    std::unique_ptr<SImpl> impl_;
};

// Runs the workbench as TALVOwbD does: starts the demo plant when asked, opens the device named,
// and calls TalvoWBDlg_ZEI or TalvoWBDlg_ZEI_S with it on a Qt UI host; needs a QApplication.
// `configure` sees the host before the workbench opens (tests answer windows from there).
int RunDesktop(const CDesktopOptions& options, const std::function<void(CQtUiHost&)>& configure = {});
