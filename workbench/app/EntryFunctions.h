#pragma once
// The entry functions of libTalvoWB.so: each creates its module link, runs the main window
// modally until the user leaves, destroys the link and returns 0.
//
// The window runs on the calling thread with the UI host and event loop registered for it
// (IUiHost::CScope, CEventLoop::CScope); without them, with the console UI host and an event loop
// of its own. `linkArgument` is the address of a ZEIDeviceRec the host has opened, or 0; the link
// uses it until another device is selected and never closes or frees it. `folder` and `fileName`
// propose the configuration files' folder and name (both may be null).
//
// Nothing thrown inside (out of memory, a UI host that throws) leaves an entry function: the
// window is closed and the link destroyed as the stack unwinds, and the call returns
// TALVOWB_FAILED.
#include "app/Export.h"
#include "links/ModuleLink.h"

inline constexpr int TALVOWB_FAILED = -1;

#include <string>

TALVOWB_API int TalvoWBDlg_ZEI(HWND parent, unsigned long linkArgument, const char* folder, const char* fileName);
TALVOWB_API int TalvoWBDlg_ZEI_S(HWND parent, unsigned long linkArgument, const char* folder, const char* fileName);

// Loads libOXPLink.so from the workbench's private library folder (OXPLinkPath), creates the comm-server link with
// CreateOXPLink(linkArgument) on the calling thread's event loop and UI host, runs the main window
// over it, destroys the link and then unloads the library. A missing library or export is
// reported ("Unable to load OXPLink.dll", "Unable to load dynalink CreateOXPLink") and returns 0.
TALVOWB_API int TalvoWBDlg_OXP(HWND parent, unsigned long linkArgument, const char* folder, const char* fileName);

// The file TalvoWBDlg_OXP loads: libOXPLink.so beside libTalvoWB.so, or, for a program with the
// workbench built in, beside the platform library it uses (lib/talvo-workbench when installed,
// lib/ in the build tree); always a fixed path, never a search.
std::string OXPLinkPath();
