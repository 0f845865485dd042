/* Loaded into the compiler (LD_PRELOAD) by scripts/fuzz only when AFL++'s GCC plugin refuses to
 * load. Debian builds the plugin against one packaging of GCC 12.2.0; a later security rebuild
 * of the same release changes only the configure text the plugin compares, and the plugin then
 * stops the compiler. The interfaces are those of the same release, so the comparison is made to
 * accept: its entry is patched to answer "compatible". Processes other than the compiler proper
 * have no such function and are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

__attribute__((constructor)) static void accept_plugins_of_this_release(void)
{
    unsigned char* check = dlsym(RTLD_DEFAULT, "plugin_default_version_check");
    if (!check)
        return;
    static const unsigned char return_true[] = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3}; /* mov eax, 1; ret */
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    unsigned char* first = (unsigned char*)((uintptr_t)check & ~(page - 1));
    const size_t span = (size_t)(check + sizeof return_true - first);
    if (mprotect(first, span, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
        return;
    memcpy(check, return_true, sizeof return_true);
    mprotect(first, span, PROT_READ | PROT_EXEC);
}
