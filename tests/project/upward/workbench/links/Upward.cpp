// A link that includes the composition root, and a sibling of its own layer (allowed).
#include "app/EntryFunctions.h"
#include "links/ModuleLink.h"
