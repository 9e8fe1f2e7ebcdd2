// The library entry point and the module's start and end functions: the
// module is set up entirely by static initialisation, so none of them has
// anything to do.
#include "frame/module_linkage.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

namespace frame {
void FRAME_CALL module_start() {}
void FRAME_CALL module_end() {}
}  // namespace frame
