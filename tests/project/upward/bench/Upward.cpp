// A benchmark that reaches into tests/: refused.
#include "../tests/support/include/support/Fixtures.h"
#include "platform/RecordingUiHost.h"
