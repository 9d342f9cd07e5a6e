// The ZEI library's sockets (on the list).
#include <sys/socket.h>
