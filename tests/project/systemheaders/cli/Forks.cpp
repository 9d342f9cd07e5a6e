// A command that starts processes itself, beside standard headers (allowed).
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
