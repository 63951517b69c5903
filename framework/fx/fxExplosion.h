// Explosions (type 0), flashes (type 1) and flak bursts (type 7).
#ifndef KS_FXEXPLOSION_H
#define KS_FXEXPLOSION_H

#include "fxSheet.h"

// The three classes only hand their own static kind to ksFxSheet along with src. Every instance of
// a class draws from that one shared kind, and none adds state of its own.
class ksFxExplosion : public ksFxSheet {
public:
    static const ksFxSheetKind kind;
    explicit ksFxExplosion(const ksFxExplosion *src) : ksFxSheet(kind, src) {}
};

class ksFxFlash : public ksFxSheet {
public:
    static const ksFxSheetKind kind;
    explicit ksFxFlash(const ksFxFlash *src) : ksFxSheet(kind, src) {}
};

class ksFxFlak : public ksFxSheet {
public:
    static const ksFxSheetKind kind;
    explicit ksFxFlak(const ksFxFlak *src) : ksFxSheet(kind, src) {}
};

#endif
