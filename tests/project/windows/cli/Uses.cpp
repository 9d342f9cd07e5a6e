// A command that drives windows: every include below but the module session's is refused.
#include "core/ModuleSession.h"
#include "core/MonitorPages.h"
#include "core/WorkbenchDlg.h"
#include "editors/ConfigureIODlg.h"
#include "links/SelectEthernetDlg.h"
