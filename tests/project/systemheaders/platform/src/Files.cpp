// The platform layer itself.
#include <fcntl.h>
