/* UnTALVO: the uninstall hook. The uninstaller loads the library and calls UninstInitialize once,
 * with "-C" and the path of this library (or its folder) on its own command line; the hook starts
 * the workbench host program from that folder with /Uninstall and waits until it has finished. */
#ifndef UNTALVO_H
#define UNTALVO_H

#include <stdint.h>

#if defined(_WIN32)
#define UNTALVO_API __declspec(dllexport)
#else
#define UNTALVO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the host program's clean-up and waits for it. Always returns 0. */
UNTALVO_API int32_t UninstInitialize(void);
/* Does nothing. Returns 0. */
UNTALVO_API int32_t UninstUnInitialize(void);

#ifdef __cplusplus
}
#endif

#endif
