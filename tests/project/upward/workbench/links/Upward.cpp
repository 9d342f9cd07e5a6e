// A link that includes the composition root, and a sibling of its own layer (allowed).
#include "links/ModuleLink.h"
#include "app/EntryFunctions.h"
