#include "app/huge_pages.h"

#if defined(__linux__)
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#endif

void RestartWithHugePages(char** argv) {
#if defined(__linux__)
    static const char kTunable[] = "glibc.malloc.hugetlb";
    const char* current = std::getenv("GLIBC_TUNABLES");
    if (current && std::strstr(current, kTunable))
        return; // set already, by the first start or by the user
    std::string value = current && *current ? std::string(current) + ":" : std::string();
    value += std::string(kTunable) + "=1";
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Could not start again: go on as we are, only slower on huge tables.
    unsetenv("GLIBC_TUNABLES");
    if (current)
        setenv("GLIBC_TUNABLES", current, 1);
#else
    (void)argv;
#endif
}
