// The object-font reader under arbitrary bytes: every file that is
// accepted is also measured, walked and converted into geometry sets, so
// the program walks see whatever programs the reader lets through. Used by
// the libFuzzer harness and by the test that replays the corpus.
#ifndef PF_OBJFNT_FUZZ_H
#define PF_OBJFNT_FUZZ_H

#include "fontconv.h"
#include "geoset.h"
#include "memory.h"
#include "objfnt.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline void objfntFuzzEdge(int16_t *, int16_t *) {}

inline int objfntFuzzOne(const uint8_t *data, size_t size)
{
    _64objfnt *f = _readobjfntbuf(data, size, "fuzz input", nullptr);
    if (!f)
        return 0;
    int box[4];
    fontbbox(f, &box[0], &box[1], &box[2], &box[3]);
    std::string all;
    for (int c = f->charmin; c <= f->charmax; c++) {
        if (c >= 1 && c <= 255)
            all.push_back(static_cast<char>(c));
        if (f->type == PO_TYPE)
            applytocharedges(f, c, objfntFuzzEdge);
        pfGeoSet *made[3] = {meshToGSet(f, c), outlineToGSet(f, c), extrudeToGSet(f, f, c)};
        for (pfGeoSet *g : made)
            if (g)
                pfMemory::checkDelete(g);
    }
    (void)getstringwidth(f, all.c_str());
    freeobjfnt(f);
    return 0;
}

#endif
