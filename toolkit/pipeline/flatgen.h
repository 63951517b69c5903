// The scene library's flat functions are generated from tables, one per
// library, so that every wrapper makes the same NULL test, sends the same
// message and maps its object the same way. A table is a macro taking the
// name of an entry macro X and listing entries
//
//   X(result, name, class, null result, map, (further parameters), call)
//
// result       the C++ result type (void for none);
// name         the flat function's name;
// class        the class the operation is declared by: the object
//              parameter's type and the class named in the NULL message;
// null result  what a NULL object gives: void() for none, else a value;
// map          PF_MAP: the object is replaced by the calling process's copy
//              (a multibuffered object whose copy may be missing, which
//              gives the null result silently); PF_DIRECT: used as given;
// parameters   the parameters after the object, in parentheses;
// call         the member call made on the object, named `self`, using
//              the parameter names.
//
// The object parameter's type is pfFlatObj<class>::type, the class itself
// unless a library says otherwise: node objects are passed as void*, so
// callers hand any node class to any node function without the class
// declarations (and so without casts).
//
// PF_FLAT_DECLARE makes a table's declarations (public headers),
// PF_FLAT_DEFINE its definitions (one source file per library, which
// includes the class declarations), and tests walk the same table
// (testing/flatnull.h). Creators and class-type queries are written by
// hand; a new class adds its entries to its library's table.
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
