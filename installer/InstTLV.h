/* InstTLV: the functions the workbench's setup program calls. The library also exports the whole
 * ZEI API of zei.h under the same names.
 *
 * Paths are Windows paths of the Wine prefix named by WINEPREFIX (default ~/.wine), such as
 * "C:\OMBRIX32\", or Linux paths starting with '/'. Names are matched without regard to case. */
#ifndef INSTTLV_H
#define INSTTLV_H

#include <stdint.h>

#if defined(_WIN32)
#define INSTTLV_API __declspec(dllexport)
#else
#define INSTTLV_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the installation of the programming software that holds its resource library; writes its
 * root (with the closing backslash) to out (at least 260 bytes) and returns 1, else writes an
 * empty text and returns 0. */
INSTTLV_API int32_t FindOmbrix(char* out);
/* Copies sourceFolder\fileName into subFolder of every installation found, unless the copy there
 * has a higher file version. Failed copies are shown in a warning box. Returns 0. */
INSTTLV_API int32_t CopyFileToAllInstalledOXPs(const char* sourceFolder, const char* fileName, const char* subFolder);
/* Copies sourceFolder\M5TALVO.CEB to destinationRoot\M5-TALVO\M5TALVO.CEB unless the firmware
 * there is newer. The folder is not created. Returns 0. */
INSTTLV_API int32_t InstallBinFiles(const char* sourceFolder, const char* destinationRoot);
/* 1 when the comm server in installationRoot\BIN is recent enough for the comm-server link. */
INSTTLV_API int32_t CanRunTALVOWBforKCPLCs(const char* installationRoot);

#ifdef __cplusplus
}
#endif

#endif
