// The scene library's flat functions are generated from tables, one per
// library, so that every wrapper makes the same NULL test, sends the same
// message and maps its object the same way. A table is a macro taking an
// entry macro X and listing entries
//
//   X(result, name, class, null result, map, (further parameters), call)
//
// `class` is the object parameter's type and the class the NULL message
// names; `null result` is what a NULL object gives (void() for none); `map`
// is PF_MAP (the object is replaced by the calling process's copy, a
// missing copy giving the null result silently) or PF_DIRECT; `call` is the
// member call on `self`. Node objects are void* (pfFlatObj<class>), so
// callers need no class declarations. PF_FLAT_DECLARE makes a table's
// declarations, PF_FLAT_DEFINE its definitions, and tests walk the same
// table (testing/flatnull.h).
#ifndef PF_FLATGEN_H
#define PF_FLATGEN_H

#include "notify.h"

enum { PF_DIRECT = 0, PF_MAP = 1 };

template <class C>
struct pfFlatObj {
    typedef C type;
};

#define PF_FLAT_UNPAREN(...) __VA_ARGS__
#define PF_FLAT_PARAMS_I(CLS, ...) (pfFlatObj<CLS>::type * obj __VA_OPT__(, ) __VA_ARGS__)
#define PF_FLAT_PARAMS_E(CLS, ...) PF_FLAT_PARAMS_I(CLS, __VA_ARGS__)
#define PF_FLAT_PARAMS(CLS, P) PF_FLAT_PARAMS_E(CLS, PF_FLAT_UNPAREN P)

#define PF_FLAT_DECLARE(R, NAME, CLS, NULLR, MAP, P, CALL) R NAME PF_FLAT_PARAMS(CLS, P);

#define PF_FLAT_DEFINE(R, NAME, CLS, NULLR, MAP, P, CALL)                                                   \
    R NAME PF_FLAT_PARAMS(CLS, P)                                                                              \
    {                                                                                                          \
        CLS *self = _pfFlatSelf<CLS, MAP>(static_cast<CLS *>(obj), #NAME, #CLS);                                                   \
        if (!self)                                                                                             \
            return NULLR;                                                                                      \
        return self->CALL;                                                                                     \
    }

class pfUpdatable;
// The calling process's copy of a multibuffered object (flat.cpp).
pfUpdatable *_pfMapToCopy(pfUpdatable *obj);

// The object a flat function works on, or null after the NULL report.
template <class C, int Map>
inline C *_pfFlatSelf(C *obj, const char *fn, const char *cls)
{
    if (!obj) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() NULL %s*.", fn, cls);
        return nullptr;
    }
    if constexpr (Map == PF_MAP)
        return static_cast<C *>(_pfMapToCopy(obj));
    else
        return obj;
}

#endif
