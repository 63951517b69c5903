#include "fpconfig.h"

#include "fpe.h"
#include "notify.h"

float pfEpsilon = 1e-5f;
float pfEta = 1e-15f;

namespace {
int trapFlag;

void trapOff();

void onException(int kind)
{
    // Reported at debug severity so that they show at the FP debug level.
    switch (kind) {
    case PL_FPE_OVERFLOW:
        pfNotify(PFNFY_DEBUG, PFNFY_FP_OVERFLOW, "FP overflow");
        break;
    case PL_FPE_UNDERFLOW:
        pfNotify(PFNFY_DEBUG, PFNFY_FP_UNDERFLOW, "FP underflow");
        break;
    case PL_FPE_DIVZERO:
        pfNotify(PFNFY_DEBUG, PFNFY_FP_DIVZERO, "FP division by zero");
        break;
    case PL_FPE_INVALID:
        pfNotify(PFNFY_DEBUG, PFNFY_FP_INVALID, "Invalid FP operation");
        break;
    default:
        pfNotify(PFNFY_NOTICE, PFNFY_INTERNAL, "unknown type math exception\n");
        break;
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
        return -1.0f;
    }
}
