/*
 * Holds the tolerances pfEpsilon and pfEta, and switches floating-point trapping through the plFpe
 * layer. pfFPConfig writes all three settings and pfGetFPConfig reads them. While trapping is on,
 * onException chooses the replacement result for each trapped exception, and onLoop switches
 * trapping off when handling keeps re-trapping. trapFlag records whether trapOn succeeded, and it
 * is what both the toggling and the query consult.
 */
#include "fpconfig.h"

#include "fpe.h"
#include "notify.h"

#include <cstdint>
#include <cstring>

float pfEpsilon = 1e-5f;
float pfEta = 1e-15f;

namespace {
// Set only when plFpeTrapOn reports success; cleared by trapOff.
int trapFlag;

void trapOff();

// Replacements as the words they are: a float and a zero word, or a double.
void putInfinity(const plFpeException *e, void *result)
{
    // Size 1 writes a double's infinity over all eight bytes. Otherwise a float infinity goes in
    // the first word and zero in the second. negative == 1 sets the sign bit in either case.
    if (e->size == 1) {
        const uint64_t bits = 0x7FF0000000000000ull | (e->negative == 1 ? 0x8000000000000000ull : 0);
        memcpy(result, &bits, 8);
    } else {
        const uint32_t bits[2] = {0x7F800000u | (e->negative == 1 ? 0x80000000u : 0), 0};
        memcpy(result, bits, 8);
    }
}

int onException(const plFpeException *e, void *result)
{
    // Any size other than 0 or 1 returns 0 and writes no replacement.
    if (e->size != 0 && e->size != 1) {
        pfNotify(PFNFY_NOTICE, PFNFY_INTERNAL, "unknown size math exception\n");
        return 0;
    }
    // Reported at debug severity so that they show at the FP debug level.
    switch (e->kind) {
    case PL_FPE_OVERFLOW:
        pfNotify(PFNFY_DEBUG, PFNFY_FP_OVERFLOW, "FP overflow");
        putInfinity(e, result);
        return 1;
    case PL_FPE_UNDERFLOW:
        pfNotify(PFNFY_DEBUG, PFNFY_FP_UNDERFLOW, "FP underflow");
        memset(result, 0, 8);
        return 1;
    case PL_FPE_DIVZERO:
        pfNotify(PFNFY_DEBUG, PFNFY_FP_DIVZERO, "FP division by zero");
        putInfinity(e, result);
        return 1;
    case PL_FPE_INVALID: {
        static const char *const reasons[] = {"Invalid FP operation", "FP infinity minus infinity",
                                              "FP zero times infinity", "FP zero over zero",
                                              "FP infinity over infinity"};
        // A reason is trusted only when it was decoded and lies in 1..4; anything else falls back
        // to index 0, so reasons is never indexed out of range.
        const int reason = e->undecoded == 0 && e->reason >= 1 && e->reason <= 4 ? e->reason : 0;
        pfNotify(PFNFY_DEBUG, PFNFY_FP_INVALID, "%s", reasons[reason]);
        // A copy with negative cleared, so an invalid operation always yields positive infinity,
        // whatever the operand signs.
        const plFpeException positive = {e->kind, e->undecoded, e->reason, e->size, 0};
        putInfinity(&positive, result);
        return 1;
    }
    default:
        pfNotify(PFNFY_NOTICE, PFNFY_INTERNAL, "unknown type math exception\n");
        return 0;
    }
}

void onLoop()
{
    pfNotify(PFNFY_NOTICE, PFNFY_INTERNAL,
             "FP exception caused handler loop, turning off FPE handling\n"
             "Fix FP problem in code or run with a lower pfNotify level");
    // Clear the flag too, so that trapping can be switched on again later.
    trapOff();
}

void trapOn()
{
    // On failure trapFlag stays 0, so pfGetFPConfig reports off and a later call to pfFPConfig
    // tries again.
    if (plFpeTrapOn(onException, onLoop) == 0)
        trapFlag = 1;
}

void trapOff()
{
    plFpeTrapOff();
    trapFlag = 0;
}
} // namespace

void pfFPConfig(int which, float value)
{
    switch (which) {
    case PFFP_EPSILON:
        pfEpsilon = value;
        break;
    case PFFP_ETA:
        pfEta = value;
        break;
    case PFFP_TRAP_FPES:
        // Only a change of state calls the plFpe layer; asking for on when trapping is already on,
        // or off when it is already off, does nothing.
        if (value != 0.0f && !trapFlag)
            trapOn();
        else if (value == 0.0f && trapFlag)
            trapOff();
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFPConfig: Unknown type %d\n", which);
        break;
    }
}

float pfGetFPConfig(int which)
{
    switch (which) {
    case PFFP_EPSILON:
        return pfEpsilon;
    case PFFP_ETA:
        return pfEta;
    case PFFP_TRAP_FPES:
        return trapFlag ? 1.0f : 0.0f;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetFPConfig: Unknown type %d\n", which);
        // -1 marks an unknown selector, since every valid answer is a tolerance or 0/1.
        return -1.0f;
    }
}
