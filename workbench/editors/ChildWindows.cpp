#include "editors/ChildWindows.h"

IMapOutputsPrompt::~IMapOutputsPrompt() = default;
IStoreListDlg::~IStoreListDlg() = default;
