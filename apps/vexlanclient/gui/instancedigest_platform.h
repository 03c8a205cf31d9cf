// The digest that names the program's single instance per start parameter (implemented by
// unix/ and windows/instancedigest_platform.cpp).
#pragma once

#include "base/buffer.h"
#include "base/string.h"

namespace vexlan::detail {

// The SHA-1 digest (20 bytes) of `bytes`.
tessel::Buffer instanceDigest(const tessel::String& bytes);

}  // namespace vexlan::detail
