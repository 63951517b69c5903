// A colour table: an array of RGBA colours that geometry sets can be drawn
// with in place of their own colours. Applying one sends nothing to GL; it
// only becomes the table that drawing reads.
#ifndef PF_CTAB_H
#define PF_CTAB_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

class pfColortable : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfColortable();
    explicit pfColortable(int size);
    // Deleting a table clears it wherever this process can still reach it:
    // the global record and the save records of every level of the current
    // pfState, pfCurCtab, and the open display list's record of what it
    // holds. Other processes cannot be reached: a drawing process must
    // never be left holding a table that is deleted, which the deferred
    // deletion of the frame pipeline guarantees for tables it draws with.
    ~pfColortable() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // 1 and the entry set (or read) when index is within 0 to size - 1;
    // otherwise 0 and nothing touched.
    int setColor(int index, const pfVec4 &color);
    int getColor(int index, pfVec4 &color) const;
    int getSize(void) const { return size; }
    // The array itself: writes through it change the table.
    pfVec4 *getColors(void) const { return colors; }

    void apply(void);
    void pr_apply(void);

private:
    void pr_makeArray(int n);

    pfVec4 *colors;  // a block of its own, referenced once by the table
    int32_t size;
};

// The colour array of the table current in this process, and its number of
// colours, or null and 0. The geoset draw path passes pfCurCtab in place of
// a set's own colours while colour-table drawing is enabled; it must draw
// with the set's own colours while pfCurCtab is null, and keep every colour
// index below _pfCurCtabSize.
extern pfVec4 *pfCurCtab;
extern int _pfCurCtabSize;

#endif
