/*
 * Defines the constructor and destructor where Parts is a complete type, which std::unique_ptr
 * needs in order to delete it.
 */
#include "monitor/UsageCache.h"

#include "monitor/UsageCacheParts.h"

namespace orvik {

UsageCache::UsageCache() : parts_(std::make_unique<Parts>()) {}

UsageCache::~UsageCache() = default;

}  // namespace orvik
