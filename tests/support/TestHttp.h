#pragma once

#include "platform/HttpClients.h"

namespace orvik::test {

// The HTTP clients the code under test is handed, as the application object hands its own: one set for the
// whole test executable, made by its main() after the application and gone before it.
HttpClients& http();

// main()'s side: `clients` is what http() gives until the next call (nullptr: none).
void setHttp(HttpClients* clients);

}  // namespace orvik::test
