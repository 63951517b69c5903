// The drawing side of sprites: beginning and ending one (which routes every
// set through the generic draw routine), the sprite position, their
// display-list records, and turning a set toward the eye. The class
// start-up is here too, because it hands the draw path the sprite
// transform and the state library cannot see the geometry set.
#include "geoset.h"

#include "dlist.h"
#include "notify.h"
#include "prxform.h"
#include "sprite.h"
#include "type.h"

#include <cstddef>
#include <cstdint>

namespace {

// Bit of pfGeoSet::activeModeMask that is set while a sprite is open. The direct draw tables
// return only once no mode bit is left.
enum { kModeSprite = 0x1 };

// Scratch arrays of the software path, per process; they only grow.
pfVec3 *scratchCoords;
// Capacity in bytes, not entries: grow compares the bytes it needs against this.
size_t scratchCoordBytes;
pfVec3 *scratchNorms;
size_t scratchNormBytes;

// Pointer as an unsigned long for the %lx of the nesting warning.
unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// Leaves the array alone when it already holds `need` bytes. On a failed allocation it returns
// false and keeps the old array and size, so earlier scratch stays usable. The first call
// allocates with a null arena.
bool grow(pfVec3 *&array, size_t &bytes, size_t need)
{
    if (need <= bytes)
        return true;
    void *p = array ? pfMemory::realloc(array, need) : pfMemory::malloc(need, nullptr);
    if (!p)
        return false;
    array = static_cast<pfVec3 *>(p);
    bytes = need;
    return true;
}

// A vertex (or, with a zero position, a normal) turned by the sine and
// cosine about the axis of type `axisType`, the model's +Z going onto it.
pfVec3 turn(const pfVec3 &p, uint16_t axisType, float s, float c, const float *pos)
{
    // Example, default (Z) axis with s = 1, c = 0: (1, 0, 0) goes to (0, 1, 0) plus pos. X axis
    // with s = 0, c = 1: (0, 0, 1) goes to (1, 0, 0) plus pos.
    const float x = p[0], y = p[1], z = p[2];
    switch (axisType) {
    case pfSprite::AXIS_X: return pfVec3(z + pos[0], s * x + c * y + pos[1], -c * x + s * y + pos[2]);
    case pfSprite::AXIS_Y: return pfVec3(c * x - s * y + pos[0], z + pos[1], -s * x - c * y + pos[2]);
    default: return pfVec3(c * x - s * y + pos[0], s * x + c * y + pos[1], z + pos[2]);
    }
}

// The same turn as a matrix: rows 0 and 1 the images of x and y, row 2 the
// unit vector that receives z, row 3 the position.
pfMatrix turnMatrix(uint16_t axisType, float s, float c, const float *pos)
{
    // Row-vector form: each row r is turn() of unit vector r with no position, so a point times
    // this matrix equals turn() of that point.
    pfMatrix m;
    m.makeIdent();
    const float none[3] = {0.0f, 0.0f, 0.0f};
    const pfVec3 rows[3] = {turn(pfVec3(1.0f, 0.0f, 0.0f), axisType, s, c, none),
                            turn(pfVec3(0.0f, 1.0f, 0.0f), axisType, s, c, none),
                            turn(pfVec3(0.0f, 0.0f, 1.0f), axisType, s, c, none)};
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            m.mat[r][k] = rows[r][k];
    m.mat[3][0] = pos[0];
    m.mat[3][1] = pos[1];
    m.mat[3][2] = pos[2];
    return m;
}

// Installed by init as the generic draw path's sprite hook. Outside a sprite it leaves the arrays
// untouched. Inside one it runs pr_transform for the set and points the draw at the scratch arrays
// (software path) or at the set's own arrays.
void transformHook(pfGeoSet *gset, const char **coords, const char **normals)
{
    pfSprite *s = _pfCurSprite;
    if (!s)
        return;
    s->pr_transform(gset);
    *coords = reinterpret_cast<const char *>(_pfSpriteCoords);
    *normals = reinterpret_cast<const char *>(_pfSpriteNorms);
}

// Opening routes every set through the generic routines, where transformHook runs. Closing clears
// only the sprite bit, so another active mode keeps the generic tables.
void useDrawTables(bool sprite)
{
    if (sprite) {
        pfGeoSet::activeModeMask |= kModeSprite;
        _pfGSetDrawFuncs = _pfGSetGenDrawFuncs;
        return;
    }
    pfGeoSet::activeModeMask &= ~unsigned{kModeSprite};
    if (!pfGeoSet::activeModeMask)
        _pfGSetDrawFuncs = _pfGSetDirectDrawFuncs;
}

// The player reads the sprite pointer, then a word count, then the copied record. If pr_wait
// fails, nothing is recorded.
template <typename Rec> void recordBackDoor(pfDispList *dl, int op, const pfSprite *sprite, const Rec *rec)
{
    if (!dl->pr_wait())
        return;
    dl->pr_appendOp(op);
    dl->pr_appendPtr(sprite);
    dl->pr_appendData(static_cast<int>(sizeof *rec), rec, 2);
    dl->pr_endRecord();
}

} // namespace

// Runs once, guarded by classType. It registers the players of the five sprite ops and hands the
// draw path its transform hook.
void pfSprite::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfSprite", 1);
    pfDispList::pr_setPlayer(DL_BEGINSPRITE, pfDispList::pr_caseDL_BEGINSPRITE);
    pfDispList::pr_setPlayer(DL_ENDSPRITE, pfDispList::pr_caseDL_ENDSPRITE);
    pfDispList::pr_setPlayer(DL_SPRITETRANS, pfDispList::pr_caseDL_SPRITETRANS);
    pfDispList::pr_setPlayer(DL_BEGINSPRITE_SINCOS, pfDispList::pr_caseDL_BEGINSPRITE_SINCOS);
    pfDispList::pr_setPlayer(DL_BEGINSPRITE_MAT, pfDispList::pr_caseDL_BEGINSPRITE_MAT);
    _pfGSetHook.spriteTransform = transformHook;
}

// ------------------------------------------------------- record or act

void pfSprite::begin(void)
{
    // Like end, position and beginBackDoor: with a display list open the call is recorded for
    // later play, else it acts at once.
    if (pfDispList *dl = pfGetCurDList())
        dl->pr_recordPtr(DL_BEGINSPRITE, this);
    else
        pr_begin();
}

void pfSprite::end(void)
{
    if (pfDispList *dl = pfGetCurDList())
        dl->pr_record0(DL_ENDSPRITE);
    else
        pr_end();
}

void pfSprite::position(float x, float y, float z)
{
    pfDispList *dl = pfGetCurDList();
    if (!dl) {
        pr_position(x, y, z);
        return;
    }
    // If the list cannot be waited on, the position is dropped without notice.
    if (!dl->pr_wait())
        return;
    dl->pr_appendOp(DL_SPRITETRANS);
    dl->pr_appendFloat(x);
    dl->pr_appendFloat(y);
    dl->pr_appendFloat(z);
    dl->pr_endRecord();
}

void pfSprite::beginBackDoor(const _pfBackDoorSpriteSinCos *rec)
{
    if (pfDispList *dl = pfGetCurDList())
        recordBackDoor(dl, DL_BEGINSPRITE_SINCOS, this, rec);
    else
        pr_beginBackDoor(rec);
}

void pfSprite::beginBackDoor(const _pfBackDoorSpriteMat *rec)
{
    if (pfDispList *dl = pfGetCurDList())
        recordBackDoor(dl, DL_BEGINSPRITE_MAT, this, rec);
    else
        pr_beginBackDoor(rec);
}

// ---------------------------------------------------------- immediate

void pfSprite::pr_begin(void)
{
    // Only warns: the new sprite still replaces the open one.
    if (_pfCurSprite)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfBeginSprite() Nested pfBeginSprite()s  not allowed: 0x%lx and 0x%lx\n",
                 addr(_pfCurSprite), addr(this));
    _pfCurSprite = this;
    // A rotation handed over for an earlier sprite is not this one's.
    _pfCurBackDoorSprite = nullptr;
    useDrawTables(true);
}

// Keeps the caller's pointer, not a copy, so the record must outlive pr_end. When played from a
// list it points into the list. _pfCurBackDoorMat tells pr_transform which record kind is held.
void pfSprite::pr_beginBackDoor(const _pfBackDoorSpriteSinCos *rec)
{
    _pfCurSprite = this;
    _pfCurBackDoorSprite = rec;
    _pfCurBackDoorMat = 0;
    useDrawTables(true);
}

void pfSprite::pr_beginBackDoor(const _pfBackDoorSpriteMat *rec)
{
    _pfCurSprite = this;
    _pfCurBackDoorSprite = rec;
    _pfCurBackDoorMat = 1;
    useDrawTables(true);
}

void pfSprite::pr_end(void)
{
    _pfCurSprite = nullptr;
    _pfCurBackDoorSprite = nullptr;
    // Undoes the matrix that the hardware path pushed.
    if (_pfSpritePushed)
        pr_pop();
    useDrawTables(false);
}

void pfSprite::pr_position(float x, float y, float z)
{
    _pfSpritePos.set(x, y, z);
    // With softLimit <= 0 the software path is never taken, so the matrix is pushed here, once per
    // position. The per-set calls then skip their own push.
    if (_pfCurSprite && _pfCurSprite->softLimit <= 0)
        _pfCurSprite->pr_transform(nullptr);
}

// ------------------------------------------------------------ turning

void pfSprite::pr_transform(pfGeoSet *gset)
{
    // Turns the set in software, writing into the scratch arrays, when it has fewer than softLimit
    // vertices and the scratch can grow. Otherwise it pushes the turn as a matrix.
    bool software = false;
    const pfVec3 *coords = nullptr, *norms = nullptr;
    int nCoords = 0, nNorms = 0;
    if (gset) {
        if (gset->gsetFlags & PFGS_FLAG_COUNTSSTALE)
            gset->pr_computeCounts();
        coords = static_cast<const pfVec3 *>(gset->pr_getList(PFGS_COORD3));
        norms = static_cast<const pfVec3 *>(gset->pr_getList(PFGS_NORMAL3));
        _pfSpriteCoords = const_cast<pfVec3 *>(coords);
        _pfSpriteNorms = const_cast<pfVec3 *>(norms);
        const int n = gset->numVerts;
        // softLimit <= 0 always fails this test, since n must be above 0.
        if (coords && n > 0 && n < softLimit) {
            // Room for every entry the set addresses: its own index lists
            // may name entries anywhere in the arrays.
            const bool indexed = gset->coordIndex != nullptr;
            int lo = 0, hi = -1;
            nCoords = gset->getAttrRange(PFGS_COORD3, &lo, &hi);
            // With an index list the arrays must reach the highest index. For example, indices up
            // to 9 need 10 entries. The presence of coordIndex decides this for normals too.
            size_t coordEntries = static_cast<size_t>(indexed ? hi + 1 : nCoords);
            size_t normEntries = 0;
            if (norms && gset->getAttrBind(PFGS_NORMAL3) != PFGS_OFF) {
                nNorms = gset->getAttrRange(PFGS_NORMAL3, &lo, &hi);
                normEntries = static_cast<size_t>(indexed ? hi + 1 : nNorms);
            }
            if (coordEntries < static_cast<size_t>(n))
                coordEntries = static_cast<size_t>(n);
            software = grow(scratchCoords, scratchCoordBytes, coordEntries * sizeof(pfVec3)) &&
                       (normEntries == 0 || grow(scratchNorms, scratchNormBytes, normEntries * sizeof(pfVec3)));
            if (software) {
                _pfSpriteCoords = scratchCoords;
                if (normEntries)
                    _pfSpriteNorms = scratchNorms;
            } else {
                // When growth fails, the matrix push is used, and the draw keeps the set's own
                // arrays, which were stored above.
                nNorms = 0;
            }
        }
    }

    const uint16_t *ci = gset ? gset->coordIndex : nullptr;
    const uint16_t *ni = gset ? gset->normalIndex : nullptr;
    const uint16_t axisType = flags & AXIS_MASK;

    if (flags & MATRIX_FORM) {
        _pfBackDoorSpriteMat own;
        const _pfBackDoorSpriteMat *rec;
        // A back-door record is used only when its kind matches this sprite's form. Otherwise the
        // rotation is computed from the eye point.
        if (_pfCurBackDoorSprite && _pfCurBackDoorMat) {
            rec = static_cast<const _pfBackDoorSpriteMat *>(_pfCurBackDoorSprite);
        } else {
            own.pos[0] = _pfSpritePos[0];
            own.pos[1] = _pfSpritePos[1];
            own.pos[2] = _pfSpritePos[2];
            // Point-eye rotation also needs the full inverse matrix, to keep the up direction.
            const bool eyeUp = rotMode == PFSPRITEROT_POINTEYE;
            _pfEvalModelView(eyeUp ? PFMV_INVMODEL | PFMV_FULLINV | PFMV_INVVIEWPT : PFMV_INVMODEL | PFMV_INVVIEWPT);
            pr_computeRot(&own, _pfInvViewPoint, _pfInvModelMat_, eyeUp ? &_pfFullInvMat_ : nullptr);
            rec = &own;
        }
        pfMatrix R = rec->mat;
        R.mat[3][0] = rec->pos[0];
        R.mat[3][1] = rec->pos[1];
        R.mat[3][2] = rec->pos[2];
        R.mat[3][3] = 1.0f;
        if (software) {
            // Pops any earlier push so the rewritten vertices are not turned a second time.
            if (_pfSpritePushed)
                pr_pop();
            for (int i = 0; i < nCoords; i++) {
                const int k = ci ? ci[i] : i;
                pfXformPt3(scratchCoords[k], coords[k], R);
            }
            for (int i = 0; i < nNorms; i++) {
                const int k = ni ? ni[i] : i;
                pfXformVec3(scratchNorms[k], norms[k], R);
            }
        } else if (!(gset && softLimit <= 0)) {
            pr_push(R);
        }
        return;
    }

    _pfBackDoorSpriteSinCos own;
    const _pfBackDoorSpriteSinCos *rec;
    // As in the matrix form, only a sine/cosine back-door record is taken here.
    if (_pfCurBackDoorSprite && !_pfCurBackDoorMat) {
        rec = static_cast<const _pfBackDoorSpriteSinCos *>(_pfCurBackDoorSprite);
    } else {
        own.pos[0] = _pfSpritePos[0];
        own.pos[1] = _pfSpritePos[1];
        own.pos[2] = _pfSpritePos[2];
        _pfEvalModelView(PFMV_INVVIEWPT);
        pr_computeRot(&own, _pfInvViewPoint);
        rec = &own;
    }
    const float s = rec->sine, c = rec->cosine;
    if (software) {
        if (_pfSpritePushed)
            pr_pop();
        // Normals get a zero position so they are turned but not moved.
        const float none[3] = {0.0f, 0.0f, 0.0f};
        for (int i = 0; i < nCoords; i++) {
            const int k = ci ? ci[i] : i;
            scratchCoords[k] = turn(coords[k], axisType, s, c, rec->pos);
        }
        for (int i = 0; i < nNorms; i++) {
            const int k = ni ? ni[i] : i;
            scratchNorms[k] = turn(norms[k], axisType, s, c, none);
        }
    } else if (!(gset && softLimit <= 0)) {
        pr_push(turnMatrix(axisType, s, c, rec->pos));
    }
}

// ------------------------------------------------------------ players

int pfDispList::pr_caseDL_BEGINSPRITE(DLElt *args)
{
    // Each player returns the number of argument words it consumed: here the sprite pointer, none
    // for ENDSPRITE, and three floats for SPRITETRANS.
    if (auto *s = static_cast<pfSprite *>(args[0].p))
        s->pr_begin();
    return 1;
}

int pfDispList::pr_caseDL_ENDSPRITE(DLElt *)
{
    pfSprite::pr_end();
    return 0;
}

int pfDispList::pr_caseDL_SPRITETRANS(DLElt *args)
{
    pfSprite::pr_position(args[0].f, args[1].f, args[2].f);
    return 3;
}

// The copy of the record lives in the list, right behind its word count.
int pfDispList::pr_caseDL_BEGINSPRITE_SINCOS(DLElt *args)
{
    auto *s = static_cast<pfSprite *>(args[0].p);
    // args[1] counts 8-byte words. The sprite begins only if the stored copy is at least one full
    // record, but the words are skipped either way.
    if (s && args[1].i * 8 >= static_cast<int>(sizeof(_pfBackDoorSpriteSinCos)))
        s->pr_beginBackDoor(reinterpret_cast<const _pfBackDoorSpriteSinCos *>(&args[2]));
    return 2 + args[1].i;
}

int pfDispList::pr_caseDL_BEGINSPRITE_MAT(DLElt *args)
{
    auto *s = static_cast<pfSprite *>(args[0].p);
    if (s && args[1].i * 8 >= static_cast<int>(sizeof(_pfBackDoorSpriteMat)))
        s->pr_beginBackDoor(reinterpret_cast<const _pfBackDoorSpriteMat *>(&args[2]));
    return 2 + args[1].i;
}
