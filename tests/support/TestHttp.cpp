/*
 * Keeps one process-wide pointer, not owned here; setHttp() must run before http(), which prints a
 * message and aborts while the pointer is null.
 */
#include "support/TestHttp.h"

#include <cstdio>
#include <cstdlib>

namespace orvik::test {

namespace {

HttpClients* installed = nullptr;

}  // namespace

HttpClients& http() {
    if (installed == nullptr) {
        std::fputs("test::http() called outside the test main()\n", stderr);
        std::abort();
    }
    return *installed;
}

void setHttp(HttpClients* clients) {
    installed = clients;
}

}  // namespace orvik::test
