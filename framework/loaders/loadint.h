// Small helpers shared by the model-loading layer's own files.
#ifndef KS_LOADINT_H
#define KS_LOADINT_H

#include "common.h"

// An object's name for messages: "" for no object or no name.
inline const char *_ksNameOf(const ksCommon *obj)
{
    const char *n = obj ? obj->getName() : nullptr;
    return n ? n : "";
}

#endif
