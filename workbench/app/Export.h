#pragma once
// Marks the C entry functions that libTalvoWB.so exports; everything else stays hidden.
#define TALVOWB_API extern "C" __attribute__((visibility("default")))
