// Calls a generated flat function with a NULL object and every further
// argument empty (null pointers, zeros, a scratch object for references),
// and compares its result with the NULL result of its table entry.
#ifndef PF_FLATNULL_H
#define PF_FLATNULL_H

#include <string>
#include <type_traits>

namespace pftest {

template <class T>
T flatArg(void)
{
    if constexpr (std::is_reference_v<T>) {
        static std::remove_cv_t<std::remove_reference_t<T>> scratch{};
        return scratch;
    } else {
        return T{};
    }
}

// `want` returns the table's NULL result (void for none).
template <class R, class O, class... A, class W>
bool nullGives(R (*f)(O *, A...), W want)
{
    if constexpr (std::is_void_v<R>) {
        f(nullptr, flatArg<A>()...);
        return true;
    } else {
        return f(nullptr, flatArg<A>()...) == want();
    }
}

struct FlatNullCase {
    const char *name;
    const char *cls;
    bool (*call)(void);
};

// Entry macro for a flat table: one case per function.
#define PF_FLAT_NULLCASE(R, NAME, CLS, NULLR, MAP, P, CALL)                                                   \
    {#NAME, #CLS, [] { return pftest::nullGives(NAME, [] { return NULLR; }); }},

} // namespace pftest

#endif
