// A part of the ZEI library that is not on the list.
#include <poll.h>
