#pragma once
#include "platform/single_instance.h"

// The single-instance guard, taken during static initialisation so that a
// second copy knows before any window exists.
const platform::SingleInstanceLock& InstanceGuard();
