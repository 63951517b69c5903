// The geostate record: inherit mask, modes, alpha reference and the nine
// attribute slots, each a nested record of its own.
#include "fastrec.h"

#include "ksbase.h"
#include "pfpipeline.h"
#include "prgstate.h"
#include "prlight.h"
#include "prstate.h"
#include "statetok.h"

namespace {
// Indices into attrs and kSlotType. Slot 2 is the texture, which has its own record class. Slot 6
// is the lights, whose reader fills an eight-entry array rather than returning one object.
enum { kSlotLights = 6, kSlotTexture = 2 };
// The record type each slot holds.
const int kSlotType[9] = {KSFAST_PFMATERIAL, KSFAST_PFMATERIAL, KSFAST_PFTEXTURE,   KSFAST_PFTEXENV,
                          KSFAST_PFFOG,      KSFAST_PFLIGHTMODEL, KSFAST_PFLIGHTS, KSFAST_PFCOLORTABLE,
                          KSFAST_PFHIGHLIGHT};
} // namespace

// The order of this table and of kSlotType fixes the order of the nine flag-and-record pairs in
// the file. Reordering either table changes the file layout.
const int ksFastGeoState::attrs[9] = {PFSTATE_FRONTMTL, PFSTATE_BACKMTL, PFSTATE_TEXTURE,
                                      PFSTATE_TEXENV,   PFSTATE_FOG,     PFSTATE_LIGHTMODEL,
                                      PFSTATE_LIGHTS,   PFSTATE_COLORTABLE, PFSTATE_HIGHLIGHT};
// The twelve mode words follow the inherit mask in this order. The reader applies them by the same
// index.
const int ksFastGeoState::modes[12] = {PFSTATE_TRANSPARENCY, PFSTATE_ANTIALIAS,   PFSTATE_DECAL,
                                       PFSTATE_ALPHAFUNC,    PFSTATE_ALPHAREF,    PFSTATE_ENLIGHTING,
                                       PFSTATE_ENTEXTURE,    PFSTATE_ENFOG,       PFSTATE_CULLFACE,
                                       PFSTATE_ENWIREFRAME,  PFSTATE_ENCOLORTABLE, PFSTATE_ENHIGHLIGHTING};

// A geostate used more than once is written only once. Each later use adds a directory entry that
// points at the first record's type and location, and appends nothing to section 2.
int ksFastGeoState::Write(ksFast *f, pfGeoState *gs)
{
    ksFastCDir shared;
    if (isWritten(f, gs, &shared)) {
        putDir(f->out->dir, shared.type, shared.location);
        return 0;
    }
    // The geostate is marked before its nested attribute records are written. The location is the
    // current end of section 2, where this record's data starts.
    markWritten(f, gs, KSFAST_PFGEOSTATE, static_cast<uint32_t>(f->out->s2.size()));
    writeDirSeekLoc(f, KSFAST_PFGEOSTATE);
    f->contents[KSFAST_C_GEOSTATES]++;
    std::vector<uint8_t> &b = f->out->s2;
    const float alpha = pfGetGStateVal(gs, PFSTATE_ALPHAREF);
    put32(b, pfGetGStateInherit(gs));
    // The ALPHAREF mode slot holds the alpha reference times 255, truncated; for example, 0.5
    // gives 127. The float itself follows the modes, and the reader uses only that float.
    for (int token : modes)
        put32(b, static_cast<uint32_t>(token == PFSTATE_ALPHAREF ? static_cast<int>(alpha * 255.0f)
                                                                  : pfGetGStateMode(gs, token)));
    putF(b, alpha);
    // Each slot writes a flag word (1 present, 0 absent). A present slot is followed by its nested
    // record, which takes a directory entry of its own.
    for (int slot = 0; slot < 9; slot++) {
        void *attr = pfGetGStateAttr(gs, attrs[slot]);
        put32(f->out->s2, attr ? 1 : 0);
        if (!attr)
            continue;
        const int r = slot == kSlotTexture ? ksFastTexture::Write(f, static_cast<pfTexture *>(attr))
                                           : ksFastAttr::Write(f, slot, attr);
        if (r != 0) {
            f->printFileError("writing\tGEOSTATE attribute", slot);
            return r;
        }
    }
    return 0;
}

// The cursor and limit are saved because readDirSeekLoc moves them onto the record. For a geostate
// already read, they are put back and the earlier object is returned, so the caller's parsing
// continues where it stood.
pfGeoState *ksFastGeoState::Read(ksFast *f)
{
    ksFastIn *in = f->in;
    const size_t cursor = in->cursor, limit = in->limit;
    ksFastCDir entry;
    if (readDirSeekLoc(f, entry, KSFAST_PFGEOSTATE) != 0) {
        f->printFileError("in GeoState", -1);
        return nullptr;
    }
    if (void *shared = isRead(f, entry)) {
        in->cursor = cursor;
        in->limit = limit;
        return static_cast<pfGeoState *>(shared);
    }
    uint32_t inherit = 0;
    int32_t values[12];
    float alpha = 0.0f;
    // The inherit mask, the twelve modes and the alpha float are all read before any object is
    // made. A short read fails without leaving anything to delete.
    bool ok = in->getU32(inherit);
    for (int i = 0; ok && i < 12; i++)
        ok = in->get32(values[i]);
    if (!ok || !in->getF(alpha)) {
        f->readFailure("GEOSTATE");
        return nullptr;
    }
    pfGeoState *gs = pfNewGState(ksGetSharedArena());
    // The ALPHAREF slot is skipped because its stored integer is only a scaled copy of the alpha
    // float set below.
    for (int i = 0; i < 12; i++)
        if (modes[i] != PFSTATE_ALPHAREF)
            pfGStateMode(gs, modes[i], values[i]);
    // Before the inherit mask, so an inherited alpha function stays so.
    pfGStateVal(gs, PFSTATE_ALPHAREF, alpha);
    pfGStateInherit(gs, inherit);
    for (int slot = 0; slot < 9; slot++) {
        int32_t flag = 0;
        if (!in->get32(flag)) {
            f->readFailure("GEOSTATE");
            pfDelete(gs);
            return nullptr;
        }
        if (flag != 1)
            continue;
        // The nested record's directory type must match the type this slot holds. A mismatch
        // warns, deletes the partly built geostate and fails.
        const int32_t type = in->peekType();
        if (type != kSlotType[slot]) {
            ksNotify(KS_NFY_WARN, 0, "Can't read node of type %d", type);
            pfDelete(gs);
            return nullptr;
        }
        void *attr = nullptr;
        // Only the lights slot fills this array. It is reset for each slot.
        void *lights[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        if (slot == kSlotTexture)
            attr = ksFastTexture::Read(f);
        else
            attr = ksFastAttr::Read(f, type, lights);
        if (!attr) {
            f->printFileError("reading\tGEOSTATE attribute", slot);
            pfDelete(gs);
            return nullptr;
        }
        // Every slot except the lights attaches its one object directly.
        if (slot != kSlotLights) {
            pfGStateAttr(gs, attrs[slot], attr);
            continue;
        }
        // The light array is attached only when at least one of its eight entries is non-null. A
        // present but empty light record leaves the slot unset.
        bool any = false;
        for (void *l : lights)
            any = any || l;
        if (any)
            pfGStateAttr(gs, PFSTATE_LIGHTS, lights);
    }
    // Marking by the entry's type and location lets later directory entries that point at the same
    // record return this object.
    markRead(f, entry, gs);
    return gs;
}
