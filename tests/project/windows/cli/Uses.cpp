// A command that drives windows: every include below but the last is refused.
#include "core/WorkbenchDlg.h"
#include "links/SelectEthernetDlg.h"
#include "editors/ConfigureIODlg.h"
#include "core/MonitorPages.h"
#include "core/ModuleSession.h"
