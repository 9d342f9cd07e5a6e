/*
 * Reads the machine's serial ports once, at construction, and keeps the chosen COM index.
 * ReadPorts first describes the four COM choices, then lists the ports that none of them reaches,
 * with the setting that would map them.
 */
#include "links/SelectSerialPortDlg.h"

#include <climits>
#include <cstdlib>

namespace {

// The path with its links resolved, so that /dev/serial/by-id/... and /dev/ttyUSB0 compare equal.
std::string Resolved(const std::string& path) {
    char buffer[PATH_MAX];
    // realpath fails for a path that does not exist, as with an absent port; the path then stands
    // for itself.
    if (realpath(path.c_str(), buffer) == nullptr) return path;
    return buffer;
}

} // namespace

CSelectSerialPortDlg::CSelectSerialPortDlg(int portIndex, ISerialPortCatalog& ports) {
    view_.portIndex = portIndex >= 0 && portIndex < SERIAL_PORT_CHOICES ? portIndex : 0;
    ReadPorts(ports);
}

// Absent ports can be chosen too; only indexes outside 0..3 are ignored.
void CSelectSerialPortDlg::OnPort(int index) {
    if (index < 0 || index >= SERIAL_PORT_CHOICES) return;
    view_.portIndex = index;
    NotifyViewChanged();
}

void CSelectSerialPortDlg::ReadPorts(ISerialPortCatalog& ports) {
    view_.choices.clear();
    view_.others.clear();
    int firstFree = -1; // the first radio button whose port is not there: where an adapter would go
    for (int i = 0; i < SERIAL_PORT_CHOICES; ++i) {
        CSerialPortChoice c;
        c.name = "COM" + std::to_string(i + 1);
        c.path = ComPortPath(unsigned(i + 1));
        const CSerialPortInfo info = ports.Describe(c.path);
        c.present = info.present;
        c.description = info.present ? info.description : std::string();
        if (!c.present)
            c.text = c.path + " (not present)";
        else if (c.description.empty())
            c.text = c.path;
        else
            c.text = c.path + " (" + c.description + ")";
        if (!c.present && firstFree < 0) firstFree = i;
        view_.choices.push_back(std::move(c));
    }
    // If COM1 and COM2 are present and COM3 is not, firstFree is 2 and the target 3. With all four
    // present, COM1 is proposed.
    const unsigned target = unsigned(firstFree < 0 ? 1 : firstFree + 1);
    for (const CSerialPortInfo& p : ports.ListPorts()) {
        bool reached = false;
        // Compares resolved paths as well, so a port that a choice reaches through a link is not
        // listed twice.
        for (const auto& c : view_.choices)
            if (c.path == p.path || Resolved(c.path) == Resolved(p.path)) reached = true;
        if (reached) continue;
        CSerialPortOther o;
        o.path = p.path;
        o.description = p.description;
        o.setting = ComPortSetting(target) + "=" + p.path;
        o.text = p.path + (p.description.empty() ? std::string() : " (" + p.description + ")") + ": " + o.setting +
            " makes it COM" + std::to_string(target);
        view_.others.push_back(std::move(o));
    }
}
