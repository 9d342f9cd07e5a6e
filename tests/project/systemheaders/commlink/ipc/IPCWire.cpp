// The IPC library's sockets (its folder is on the list).
#include <sys/un.h>
