/*
 * Holds one process-wide instance lock at a default path, handed out read-only.
 */
#include "app/instance_guard.h"

namespace {

const platform::SingleInstanceLock g_guard(platform::DefaultLockPath("qstolm"));

}  // namespace

const platform::SingleInstanceLock& InstanceGuard() { return g_guard; }
