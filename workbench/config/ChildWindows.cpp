/*
 * Defines the virtual destructors of the two window interfaces outside their header.
 */
#include "config/ChildWindows.h"

IMapOutputsPrompt::~IMapOutputsPrompt() = default;
IStoreListDlg::~IStoreListDlg() = default;
