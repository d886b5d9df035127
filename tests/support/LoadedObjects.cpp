/*
 * Counts matching objects by having the dynamic linker call a lambda for each loaded one, with the
 * running total passed through an untyped pointer.
 */
#include "support/LoadedObjects.h"

#include <link.h>
#include <cstring>

namespace orvik::test {

int loadedObjects(const char* fragment) {
    struct Count {
        const char* fragment;
        int found = 0;
    } count{fragment};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* c = static_cast<Count*>(data);
            if (info->dlpi_name && std::strstr(info->dlpi_name, c->fragment)) {
                ++c->found;
            }
            // Zero continues the walk; another value would end it.
            return 0;
        },
        &count);
    return count.found;
}

}  // namespace orvik::test
