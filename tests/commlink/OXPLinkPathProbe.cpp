// Prints where the entry functions of a program with the workbench built in take libOXPLink.so
// from, and whether its factory is there; run from a copy of the installed layout.
#include <cstdio>

#include "app/EntryFunctions.h"
#include "platform/DynamicLibrary.h"

int main() {
    const std::string path = OXPLinkPath();
    CDynamicLibrary library;
    const bool loads = library.Open(path) && library.Symbol("CreateOXPLink") != nullptr;
    std::printf("%s\n%s\n", path.c_str(), loads ? "CreateOXPLink found" : library.Error().c_str());
    return loads ? 0 : 1;
}
