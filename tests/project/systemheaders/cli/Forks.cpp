// A command that starts processes itself, beside standard headers (allowed).
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <vector>
