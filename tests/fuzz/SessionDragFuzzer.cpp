/*
 * Feeds each fuzzer input to the session-drag target; failures abort.
 */
#include "fuzz/targets/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    kx::fuzz::abortOnFailure (kx::fuzz::runSessionDrag (data, size));
    return 0;
}
