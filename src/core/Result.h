#pragma once

// The result type lives with the platform layer, which needs it too; this name stays for the layers above.
#include "platform/Result.h"
