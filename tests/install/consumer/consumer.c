/* A C program of a user of the installed library: prints the library's
 * version and checks that a session opens and closes. */
#include <qsapi.h>
#include <stdio.h>

int main(void) {
    QSAPI_HANDLE handle = QSAPI_Init();
    if (handle == 0) return 1;
    if (QSAPI_Cleanup(handle) != 0) return 2;
    if (QSAPI_Cleanup(handle) == 0) return 3; /* a closed handle is not live */
    puts(QSAPI_GetVersion());
    return 0;
}
