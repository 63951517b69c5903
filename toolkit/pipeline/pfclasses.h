// The scene library's class start-up table: 24 entries in a fixed order. A
// class not built yet gets its type record from its entry, so every class
// keeps its place and fast bit from the start.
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
