// The scene library's class start-up table.
//
// - Class table (pfclasses.cpp): _pfInitClasses runs _prInitClasses, then 24
//   entries in their fixed order. A class not built yet has a null init and
//   gets its type record from the entry (name, parent name, fast flag), so
//   every class keeps its place and fast bit from the start; when the class
//   is built, its init goes into the entry and its classType into builtType's
//   list. The 16 fast classes take the last 16 bits (pfDCS has 0x80000000).
//   _pfGetClassType(i), _pfClassTypeNamed(name).
#ifndef PF_PFCLASSES_H
#define PF_PFCLASSES_H

class pfType;

// A class whose code is not built yet has no init: its type record is made
// from the table alone, under the named parent, so every class keeps its
// place and its fast bit from the start.
struct _pfClassEntry {
    const char *name;
    void (*init)(void);
    const char *parent;
    int fast;
};

extern const _pfClassEntry _pfClassTable[];
extern const int _pfNumClasses;
// The type record of table entry i once the classes are registered.
pfType *_pfGetClassType(int i);
// The type record of the table's class of that name, or null.
pfType *_pfClassTypeNamed(const char *name);

#endif
