// Steps shared by the sources of the state objects: recording an element,
// compiling into the object's GL list, comparing, printing and the null
// check of their flat functions. New state classes use these.
#ifndef PF_STATEOBJ_H
#define PF_STATEOBJ_H

#include "dlist.h"
#include "geostate.h"

#include <GL/gl.h>
#include <cstdint>
#include <cstdio>

struct _pfGLNameSpace;

// Records `obj` for element `bit` into `dl` unless the element rule finds
// the list's shadow `slot` already holding it; the slot then names `obj`.
template <typename T> void pr_recordElement(pfDispList *dl, uint32_t bit, T *&slot, T *obj, int op)
{
    if (dl->pr_elementRule(bit, slot == obj)) {
        slot = obj;
        dl->pr_recordPtr(op, obj);
    }
}

// The `apply` of a state object that fills one record slot: recorded into
// the open display list with the element rule, or applied at once.
template <typename T> void pr_applyElement(T *obj, uint32_t bit, T *pfGeoState::*slot, int op)
{
    if (pfDispList *dl = pfGetCurDList()) {
        pr_recordElement(dl, bit, dl->shadowGState.*slot, obj, op);
        return;
    }
    obj->pr_apply();
}

// The GL display list of object `id` in `ns`; 0 when it has none yet.
uint32_t pr_objectDLName(const _pfGLNameSpace *ns, int32_t id);
// The same, taking a new list name for the object when it has none; 0 when
// GL gives none.
uint32_t pr_makeObjectDLName(_pfGLNameSpace *ns, int32_t id);

// Sends an object's GL calls through `send`, compiled with `mode` into its
// list `name`. List 0 is no list: the calls then go to GL directly.
template <typename Send> void pr_compileList(uint32_t name, GLenum mode, Send send)
{
    if (name)
        glNewList(name, mode);
    send();
    if (name)
        glEndList();
}

// The field comparisons of the objects' compare: -1, 0 or 1 as `a` comes
// before, with or after `b`; for arrays, at their first difference.
template <typename T> int pr_compareValues(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

inline int pr_compareFloats(const float *a, const float *b, int n)
{
    for (int i = 0; i < n; i++)
        if (int r = pr_compareValues(a[i], b[i]))
            return r;
    return 0;
}

// The one-line print of a state object: its class and address.
int pr_printObject(const void *obj, const char *cls, const char *prefix, FILE *file);

// The null check of a flat function `fn` given an object of class `cls`:
// a null object is a usage warning naming both.
bool pr_haveObject(const void *obj, const char *fn, const char *cls);

#endif
