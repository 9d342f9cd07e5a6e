#pragma once
// A model header that reaches up into the windows' logic: the layer check must refuse it.
#include "config/ConfigBlock.h"
#include "core/WorkbenchDlg.h"
