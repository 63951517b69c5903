// Volumes: shapes, extension, bounds, conversion, sphere tests, the
// "volume" paragraph, its writer and printing.
#include "volume.h"

#include "kshooks.h"
#include "prmath.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Keeps every live ksVolume in one ordered global list. Each volume stores one shape (box,
// cylinder, sphere, plane, segments or points) in a float buffer that starts inline and moves to a
// heap buffer of KSVOL_MAX*7 floats when needed. Setters replace the shape, extenders grow it, and
// getters derive a box, cylinder or sphere around any stored type through toolkit functions that
// read the same memory via casts, which the size check below guards. A type change made through
// setProp is only recorded, and update later applies it through convert. installAdf registers the
// "volume" paragraph keywords, whose callback defineAdf fills the volume opened by the latest
// "volume" keyword; writeADF writes those keywords back, and printBody dumps a volume.
static_assert(sizeof(s_ksBox) == sizeof(_pfBox) && sizeof(s_ksCylinder) == sizeof(_pfCylinder) &&
                  sizeof(s_ksSphere) == sizeof(_pfSphere) && sizeof(s_ksSeg) == sizeof(_pfSeg) &&
                  sizeof(s_ksPlane) == sizeof(_pfPlane),
              "shape records are laid out as the toolkit's");

namespace {
// Every live volume, created on first need by initClass. The constructor adds each volume and the
// destructor removes it; get and getNum index into it.
ksList *volumes;
// The volume that defineAdf is currently filling. Each "volume" keyword sets it, and it is cleared
// when that volume is destroyed, so later keywords never write to a freed object.
ksVolume *current;

// Scanner tokens. installAdf registers them and defineAdf switches on them, so each keyword needs
// its own distinct value.
enum {
    kTokVolume = 1300,
    kTokBox = 1301,
    kTokSphere = 1302,
    kTokCylinder = 1303,
    kTokFrust = 1304,
    kTokPlane = 1305,
    kTokSegment = 1306,
    kTokPoint = 1307,
    kTokControl = 1308,
    kTokEmpty = 1309,
    kTokPosition = 1310
};

// These overloads view the framework's shape records as the toolkit's records. The static_assert
// on equal sizes allows it.
_pfBox *pf(s_ksBox *b)
{
    return reinterpret_cast<_pfBox *>(b);
}
const _pfBox *pf(const s_ksBox *b)
{
    return reinterpret_cast<const _pfBox *>(b);
}
_pfCylinder *pf(s_ksCylinder *c)
{
    return reinterpret_cast<_pfCylinder *>(c);
}
const _pfCylinder *pf(const s_ksCylinder *c)
{
    return reinterpret_cast<const _pfCylinder *>(c);
}
_pfSphere *pf(s_ksSphere *s)
{
    return reinterpret_cast<_pfSphere *>(s);
}
const _pfSphere *pf(const s_ksSphere *s)
{
    return reinterpret_cast<const _pfSphere *>(s);
}
// These view float triples as pfVec3, for the toolkit's point functions.
const pfVec3 *vecs(const float (*p)[3])
{
    return reinterpret_cast<const pfVec3 *>(p);
}
const pfVec3 &vec(const float *p)
{
    return *reinterpret_cast<const pfVec3 *>(p);
}

// The two end points of each segment, start before end.
int endsOf(const s_ksSeg *s, int n, float (*out)[3])
{
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) {
            out[2 * i][k] = s[i].pos[k];
            out[2 * i + 1][k] = s[i].pos[k] + s[i].dir[k] * s[i].length;
        }
    return 2 * n;
}

// Never returns null, so its result can always go to a %s in a notification.
const char *nameOf(const ksCommon *c)
{
    return c->getName() ? c->getName() : "";
}

// Adapts find to the layer hook signature used in _ksRegisterVolumes.
ksCommon *findHook(const char *name)
{
    return ksVolume::find(name);
}
} // namespace

// ---------------------------------------------------------------- class

int ksVolume::initClass()
{
    // The list is made only once. A second call only reaches installAdf, which returns early when
    // the keywords are already present.
    if (!volumes) {
        volumes = new ksList(30);
        if (volumes)
            volumes->setKeepOrder(1);
    }
    installAdf();
    return 0;
}

ksVolume *ksVolume::find(const char *name)
{
    return static_cast<ksVolume *>(ksCommon::find(volumes, name));
}

ksVolume *ksVolume::get(int i)
{
    // Returns null for an index out of range, or when no volume exists yet.
    return volumes && i >= 0 && i < volumes->getNum() ? static_cast<ksVolume *>((*volumes)[i]) : nullptr;
}

int ksVolume::getNum()
{
    return volumes ? volumes->getNum() : 0;
}

// A new volume starts empty, with its shape pointing at the inline buffer and flagged as changed.
// With a src, it takes src's type, count and shape before joining the list.
ksVolume::ksVolume(const ksVolume *src)
    : ksCPos(KS_VOLUME_CLASS, src), type(KSVOL_EMPTY), requested(KSVOL_EMPTY), count(0), flags(KSVOL_CHANGED),
      posCount(0), inlineShape{}, shape(inlineShape), frustum(nullptr), warned{}
{
    if (src)
        localCopy(*src);
    // Constructing a volume before initClass has run creates the list and registers the keywords
    // here.
    if (!volumes)
        initClass();
    if (volumes)
        volumes->add(this);
    initInstance();
}

// A heap buffer is freed only when the shape actually uses one. Resetting to the inline buffer
// afterwards keeps shape from pointing at freed memory.
ksVolume::~ksVolume()
{
    if (volumes)
        volumes->remove(this);
    if (current == this)
        current = nullptr;
    if (shapeIsWhole())
        ksFree(shape);
    shape = inlineShape;
}

// Moves the shape to a zeroed heap buffer of KSVOL_MAX*7 floats, copying the inline contents so
// nothing is lost. A second call returns the same buffer. A failed allocation is fatal, and the
// process exits.
float *ksVolume::wholeShape()
{
    if (shapeIsWhole())
        return shape;
    auto *whole = static_cast<float *>(ksCalloc(KSVOL_MAX * 7 * sizeof(float), ksGetSharedArena()));
    if (!whole) {
        ksNotify(KS_NFY_FATAL, 0, "ksVolume: can't allocate the shape of volume '%s'", nameOf(this));
        exit(-1);
    }
    memcpy(whole, inlineShape, sizeof inlineShape);
    shape = whole;
    return shape;
}

// Copies only the type, count and shape; the base part is copied by operator=. If src uses a heap
// buffer this volume grows to one too, so the full copy fits. flags is reset to changed, so any
// pending conversion of src, or of this volume, is dropped.
void ksVolume::localCopy(const ksVolume &src)
{
    if (&src == this)
        return;
    type = src.type;
    count = src.count;
    if (src.shapeIsWhole())
        memcpy(wholeShape(), src.shape, KSVOL_MAX * 7 * sizeof(float));
    else
        memcpy(shape, src.shape, sizeof inlineShape);
    flags = KSVOL_CHANGED;
}

ksVolume &ksVolume::operator=(const ksVolume &src)
{
    // The base part is copied first, then the shape.
    ksCPos::operator=(static_cast<const ksCPos &>(src));
    localCopy(src);
    return *this;
}

// Generic assignment accepts only another volume. Any other class gets a warning and leaves this
// volume unchanged.
ksCommon &ksVolume::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    if (src.getId() != KS_VOLUME_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return operator=(static_cast<const ksVolume &>(src));
}

void ksVolume::posChanged()
{
    // posCount counts position changes and is shown by printBody.
    posCount++;
    ksCPos::posChanged();
}

// Only KSVOL_TYPE is handled here. A new type is not applied now: it is stored in requested and
// marked pending, and update converts it later. Asking for the current type does nothing.
int ksVolume::setProp(int token, float value)
{
    if (token != KSVOL_TYPE)
        return ksCPos::setProp(token, value);
    const int t = _ksPropInt(value);
    if (t == type)
        return 0;
    ksNotify(KS_NFY_INFO, 0, "Volume Prop: Converting volume type: %d to %d", type, t);
    flags |= KSVOL_PENDING;
    requested = t;
    return 0;
}

float ksVolume::getProp(int token)
{
    if (token == KSVOL_TYPE)
        return static_cast<float>(type);
    return ksCPos::getProp(token);
}

// If convert fails, the pending flag stays set, so every later update tries again. refuseOnce
// keeps those retries from repeating the warning.
int ksVolume::update()
{
    if (flags & KSVOL_PENDING)
        convert(requested);
    return 0;
}

// ---------------------------------------------------------------- setters

void ksVolume::setBox(const s_ksBox *b)
{
    // Each setter ignores null and replaces the whole shape and its type, whatever the volume held
    // before.
    if (!b)
        return;
    box() = *b;
    type = KSVOL_BOX;
    changed();
}

void ksVolume::setCyl(const s_ksCylinder *c)
{
    if (!c)
        return;
    cyl() = *c;
    type = KSVOL_CYLINDER;
    changed();
}

void ksVolume::setSphere(const s_ksSphere *s)
{
    if (!s)
        return;
    sph() = *s;
    type = KSVOL_SPHERE;
    changed();
}

void ksVolume::setPlane(const s_ksPlane *p)
{
    if (!p)
        return;
    // The plane is copied bytewise to the start of the buffer, and count is reset to zero.
    memcpy(shape, p, sizeof *p);
    type = KSVOL_PLANE;
    count = 0;
    changed();
}

void ksVolume::setSeg(const s_ksSeg *s)
{
    if (!s)
        return;
    segs()[0] = *s;
    type = KSVOL_SEG;
    count = 1;
    changed();
}

void ksVolume::setSegs(const s_ksSeg *s, int n)
{
    if (!s || n <= 0)
        return;
    // A list longer than KSVOL_MAX is refused whole: nothing is stored and the type is kept.
    if (n > KSVOL_MAX) {
        ksNotify(KS_NFY_WARN, 0,
                 "ksVolExtendSeg:  Segments Ignored.  Number of Segments would exceed maxium in volume '%s'",
                 nameOf(this));
        return;
    }
    memcpy(segs(), s, static_cast<size_t>(n) * sizeof *s);
    type = KSVOL_SEGS;
    count = n;
    changed();
}

void ksVolume::setPoint(const float p[3])
{
    if (!p)
        return;
    memcpy(pts()[0], p, 3 * sizeof(float));
    type = KSVOL_POINT;
    count = 1;
    changed();
}

void ksVolume::setPoints(const float (*p)[3], int n)
{
    if (!p || n <= 0)
        return;
    // As with segments, too many points are refused whole and the volume is left as it was.
    if (n > KSVOL_MAX) {
        ksNotify(KS_NFY_WARN, 0,
                 "ksVolExtendPnt:  %d Points Ignored as MAX number would be exceeded.  %d points already in volume "
                 "'%s'",
                 n, 0, nameOf(this));
        return;
    }
    memcpy(pts(), p, static_cast<size_t>(n) * 3 * sizeof(float));
    type = KSVOL_POINTS;
    count = n;
    changed();
}

// ---------------------------------------------------------------- extenders

void ksVolume::extendBox(const s_ksBox *b)
{
    if (!b)
        return;
    // An empty volume becomes this box, and a box grows to hold it. Any other type ignores the box
    // without a warning.
    if (type == KSVOL_EMPTY) {
        setBox(b);
    } else if (type == KSVOL_BOX) {
        pfBoxExtendByBox(pf(&box()), pf(b));
        changed();
    }
}

void ksVolume::extendCyl(const s_ksCylinder *c)
{
    if (!c)
        return;
    // Cylinders and spheres grow in their own type to hold the cylinder. Every other non-empty
    // type ignores it.
    if (type == KSVOL_EMPTY) {
        setCyl(c);
    } else if (type == KSVOL_CYLINDER) {
        _pfCylExtendByCyl(pf(&cyl()), pf(c));
        changed();
    } else if (type == KSVOL_SPHERE) {
        pfSphereExtendByCyl(pf(&sph()), pf(c));
        changed();
    }
}

void ksVolume::extendSphere(const s_ksSphere *s)
{
    if (!s)
        return;
    if (type == KSVOL_EMPTY) {
        setSphere(s);
    } else if (type == KSVOL_SPHERE) {
        pfSphereExtendBySphere(pf(&sph()), pf(s));
        changed();
    } else if (type == KSVOL_CYLINDER) {
        // The bound must hold the sphere, or a cull by it drops what the
        // sphere holds: grow by the cylinder around the sphere.
        _pfCylinder around;
        const _pfSphere *one = pf(s);
        _pfCylAroundSpheres(&around, &one, 1);
        _pfCylExtendByCyl(pf(&cyl()), &around);
        changed();
    }
}

// Only box, cylinder and sphere volumes can grow by points. For any other type this returns false
// and changes nothing; the callers ignore the result. changed runs once, after all the points are
// added.
bool ksVolume::growByPoints(const float (*p)[3], int n)
{
    switch (type) {
    case KSVOL_BOX:
        for (int i = 0; i < n; i++)
            pfBoxExtendByPt(pf(&box()), vec(p[i]));
        break;
    case KSVOL_CYLINDER:
        for (int i = 0; i < n; i++)
            _pfCylExtendByPt(pf(&cyl()), vec(p[i]));
        break;
    case KSVOL_SPHERE:
        for (int i = 0; i < n; i++)
            pfSphereExtendByPt(pf(&sph()), vec(p[i]));
        break;
    default: return false;
    }
    changed();
    return true;
}

void ksVolume::extendPoint(const float p[3])
{
    if (!p)
        return;
    // An empty volume becomes a single-point volume.
    if (type == KSVOL_EMPTY) {
        setPoint(p);
        return;
    }
    // Point volumes append the point while there is room. When the list is full, the point is
    // dropped with a warning.
    if (type == KSVOL_POINTS || type == KSVOL_POINT) {
        if (count >= KSVOL_MAX) {
            ksNotify(KS_NFY_WARN, 0, "ksVolExtendPnt:  Point Ignored.  Max Number of Points already in volume '%s'",
                     nameOf(this));
            return;
        }
        memcpy(pts()[count++], p, 3 * sizeof(float));
        changed();
        // setProp only records POINTS as the requested type. The volume stays KSVOL_POINT with
        // count 2 until update runs convert, which just relabels it. The getters treat POINT and
        // POINTS alike by count, so bounds are right in the meantime.
        if (type == KSVOL_POINT)
            setProp(KSVOL_TYPE, KSVOL_POINTS);
        return;
    }
    // Any other type grows its bound by this one point. Segment, plane and frustum volumes drop
    // it, since growByPoints refuses them.
    const float one[1][3] = {{p[0], p[1], p[2]}};
    growByPoints(one, 1);
}

void ksVolume::extendPoints(const float (*p)[3], int n)
{
    if (!p || n <= 0)
        return;
    if (type == KSVOL_EMPTY) {
        setPoints(p, n);
        return;
    }
    if (type == KSVOL_POINTS || type == KSVOL_POINT) {
        // The append is all or nothing. With 3 points stored and n = KSVOL_MAX-2, the total
        // 3+KSVOL_MAX-2 is more than KSVOL_MAX, so none are added.
        if (count + n > KSVOL_MAX) {
            ksNotify(KS_NFY_WARN, 0,
                     "ksVolExtendPnt:  %d Points Ignored as MAX number would be exceeded.  %d points already in "
                     "volume '%s'",
                     n, count, nameOf(this));
            return;
        }
        memcpy(pts()[count], p, static_cast<size_t>(n) * 3 * sizeof(float));
        count += n;
        changed();
        if (type == KSVOL_POINT)
            setProp(KSVOL_TYPE, KSVOL_POINTS);
        return;
    }
    growByPoints(p, n);
}

void ksVolume::extendSeg(const s_ksSeg *s)
{
    if (!s)
        return;
    // Segment volumes append the whole segment. Every other type goes through extendSegs, which
    // turns the segment into its two end points.
    if (type == KSVOL_SEGS || type == KSVOL_SEG) {
        if (count >= KSVOL_MAX) {
            ksNotify(KS_NFY_WARN, 0,
                     "ksVolExtendSeg:  Segment Ignored.  Max Number of Segments already in volume '%s'",
                     nameOf(this));
            return;
        }
        segs()[count++] = *s;
        changed();
        if (type == KSVOL_SEG)
            setProp(KSVOL_TYPE, KSVOL_SEGS);
        return;
    }
    // For an empty volume this path ends in setPoints, so the volume becomes a POINTS volume
    // holding the segment's two ends.
    extendSegs(s, 1);
}

void ksVolume::extendSegs(const s_ksSeg *s, int n)
{
    if (!s || n <= 0)
        return;
    if (type == KSVOL_SEGS || type == KSVOL_SEG) {
        if (count + n > KSVOL_MAX) {
            ksNotify(KS_NFY_WARN, 0,
                     "ksVolExtendSeg:  Segments Ignored.  Number of Segments would exceed maxium in volume '%s'",
                     nameOf(this));
            return;
        }
        memcpy(segs() + count, s, static_cast<size_t>(n) * sizeof *s);
        count += n;
        changed();
        if (type == KSVOL_SEG)
            setProp(KSVOL_TYPE, KSVOL_SEGS);
        return;
    }
    // Everything else takes the end points; more than the scratch holds
    // is refused as the point volumes refuse it.
    if (n > KSVOL_MAX) {
        // The warning counts 2n because each segment would have added two points.
        ksNotify(KS_NFY_WARN, 0,
                 "ksVolExtendPnt:  %d Points Ignored as MAX number would be exceeded.  %d points already in volume "
                 "'%s'",
                 2 * n, count, nameOf(this));
        return;
    }
    // The scratch array holds 2*KSVOL_MAX rows, and n is at most KSVOL_MAX here, so endsOf cannot
    // overrun it. endsOf fills the array before extendPoints is called, because arguments are
    // evaluated first.
    float ends[2 * KSVOL_MAX][3];
    extendPoints(ends, endsOf(s, n, ends));
}

// Dispatches on src's type to the matching extender on dst, so dst's type decides what happens. A
// plane or empty src changes nothing. The result is always 0, except that null volumes also give
// 0.
int ksVolume::extend(ksVolume *dst, ksVolume *src)
{
    if (!dst || !src)
        return 0;
    switch (src->type) {
    case KSVOL_BOX: dst->extendBox(&src->box()); break;
    case KSVOL_CYLINDER: dst->extendCyl(&src->cyl()); break;
    case KSVOL_SPHERE: dst->extendSphere(&src->sph()); break;
    case KSVOL_FRUSTUM: dst->extendFrust(nullptr); break;
    case KSVOL_SEGS: dst->extendSegs(src->segs(), src->count); break;
    case KSVOL_SEG: dst->extendSeg(src->segs()); break;
    case KSVOL_POINTS: dst->extendPoints(src->pts(), src->count); break;
    case KSVOL_POINT: dst->extendPoint(src->pts()[0]); break;
    default: break;
    }
    return 0;
}

// ---------------------------------------------------------------- getters

int ksVolume::segEnds(float (*out)[3]) const
{
    // out must hold 2*count rows.
    return endsOf(segs(), count, out);
}

// Gives a box around whatever the volume holds and returns 0. A plane, a frustum or an unknown
// type yields an empty box and -1; a null out returns -1.
int ksVolume::getBox(s_ksBox *out) const
{
    if (!out)
        return -1;
    _pfBox *b = pf(out);
    // Scratch for the segment end points, used only by the segment cases.
    float ends[2 * KSVOL_MAX][3];
    switch (type) {
    case KSVOL_EMPTY: pfMakeEmptyBox(b); return 0;
    case KSVOL_BOX: *out = box(); return 0;
    case KSVOL_CYLINDER: {
        const _pfCylinder *c = pf(&cyl());
        _pfBoxAroundCyls(b, &c, 1);
        return 0;
    }
    case KSVOL_SPHERE: {
        const _pfSphere *s = pf(&sph());
        pfBoxAroundSpheres(b, &s, 1);
        return 0;
    }
    case KSVOL_SEGS:
    // Segments are bounded by their end points.
    case KSVOL_SEG: pfBoxAroundPts(b, vecs(ends), segEnds(ends)); return 0;
    case KSVOL_POINTS:
    case KSVOL_POINT: pfBoxAroundPts(b, vecs(pts()), count); return 0;
    default: pfMakeEmptyBox(b); return -1;
    }
}

// Works like getBox, but derives a cylinder around the stored shape.
int ksVolume::getCyl(s_ksCylinder *out) const
{
    if (!out)
        return -1;
    _pfCylinder *c = pf(out);
    switch (type) {
    case KSVOL_EMPTY: pfMakeEmptyCyl(c); return 0;
    case KSVOL_BOX: {
        const _pfBox *b = pf(&box());
        _pfCylAroundBoxes(c, &b, 1);
        return 0;
    }
    case KSVOL_CYLINDER: *out = cyl(); return 0;
    case KSVOL_SPHERE: {
        const _pfSphere *s = pf(&sph());
        _pfCylAroundSpheres(c, &s, 1);
        return 0;
    }
    case KSVOL_SEGS:
    case KSVOL_SEG: {
        // The toolkit takes an array of pointers, so one pointer is built per stored segment.
        const _pfSeg *refs[KSVOL_MAX];
        for (int i = 0; i < count; i++)
            refs[i] = reinterpret_cast<const _pfSeg *>(segs() + i);
        pfCylAroundSegs(c, refs, count);
        return 0;
    }
    case KSVOL_POINTS:
    case KSVOL_POINT: _pfCylAroundPts(c, vecs(pts()), count); return 0;
    default: pfMakeEmptyCyl(c); return -1;
    }
}

// Works like getBox, but derives a sphere around the stored shape; the segment cases use end
// points here too.
int ksVolume::getSphere(s_ksSphere *out) const
{
    if (!out)
        return -1;
    _pfSphere *s = pf(out);
    float ends[2 * KSVOL_MAX][3];
    switch (type) {
    case KSVOL_EMPTY: pfMakeEmptySphere(s); return 0;
    case KSVOL_BOX: {
        const _pfBox *b = pf(&box());
        pfSphereAroundBoxes(s, &b, 1);
        return 0;
    }
    case KSVOL_CYLINDER: {
        const _pfCylinder *c = pf(&cyl());
        _pfSphereAroundCyls(s, &c, 1);
        return 0;
    }
    case KSVOL_SPHERE: *out = sph(); return 0;
    case KSVOL_SEGS:
    case KSVOL_SEG: pfSphereAroundPts(s, vecs(ends), segEnds(ends)); return 0;
    case KSVOL_POINTS:
    case KSVOL_POINT: pfSphereAroundPts(s, vecs(pts()), count); return 0;
    default: pfMakeEmptySphere(s); return -1;
    }
}

int ksVolume::getPlane(s_ksPlane *out) const
{
    if (!out)
        return -1;
    // Copies the start of the buffer whatever the type is; it does not check the type.
    memcpy(out, shape, sizeof *out);
    return 0;
}

int ksVolume::getSegs(s_ksSeg *out, int *n) const
{
    if (!out || !n)
        return -1;
    // out must hold count records. The type is not checked.
    memcpy(out, segs(), static_cast<size_t>(count) * sizeof *out);
    *n = count;
    return 0;
}

int ksVolume::getPoints(float (*out)[3], int *n) const
{
    if (!out || !n)
        return -1;
    // out must hold count rows. The type is not checked.
    memcpy(out, pts(), static_cast<size_t>(count) * 3 * sizeof(float));
    *n = count;
    return 0;
}

// ---------------------------------------------------------------- conversion

void ksVolume::refuseOnce(int to)
{
    // Gives one warning per from/to pair per volume. The bit is from*11+to, with out-of-range
    // targets mapped to column 10. For example, a type 2 past KSVOL_EMPTY converting to 3 past it
    // gives bit 25, set in word 0. Bits past 127 are neither stored nor warned.
    const int col = to >= KSVOL_EMPTY && to <= KSVOL_POINT ? to - KSVOL_EMPTY : 10;
    const int bit = (type - KSVOL_EMPTY) * 11 + col;
    if (bit < 0 || bit >= 128 || (warned[bit / 32] & (1u << (bit % 32))))
        return;
    warned[bit / 32] |= 1u << (bit % 32);
    ksNotify(KS_NFY_WARN, 0, "ksVolume: can't convert volume '%s' from type %d to %d", nameOf(this), type, to);
}

int ksVolume::convert(int to)
{
    // On success the type is set, the pending flag cleared and changed called. On failure it
    // returns -1, and the type and flags stay as they were.
    if (to == type)
        return 0;
    bool ok = false;
    switch (type) {
    // An empty volume accepts any target type and keeps its buffer untouched.
    case KSVOL_EMPTY: ok = true; break;
    case KSVOL_BOX: {
        // The source is copied out first, because writeADF shows that every shape starts at the
        // head of the same buffer. Writing the result there would otherwise overwrite the input
        // during the computation.
        const s_ksBox b = box();
        const _pfBox *pb = pf(&b);
        if (to == KSVOL_CYLINDER) {
            _pfCylAroundBoxes(pf(&cyl()), &pb, 1);
            ok = true;
        } else if (to == KSVOL_SPHERE) {
            pfSphereAroundBoxes(pf(&sph()), &pb, 1);
            ok = true;
        } else if (to == KSVOL_SEGS) {
            // Four edges along each axis, from their lower corners.
            s_ksSeg e[12];
            int k = 0;
            for (int axis = 0; axis < 3; axis++) {
                const int u = (axis + 1) % 3, w = (axis + 2) % 3;
                for (int c = 0; c < 4; c++) {
                    s_ksSeg &s = e[k++];
                    // For a box from (0,0,0) to (2,3,4), the x edges start at (0,y,z) with y in
                    // {0,3} and z in {0,4}; each has dir (1,0,0) and length 2.
                    s.pos[axis] = b.min[axis];
                    s.pos[u] = (c & 1) ? b.max[u] : b.min[u];
                    s.pos[w] = (c & 2) ? b.max[w] : b.min[w];
                    s.dir[0] = s.dir[1] = s.dir[2] = 0.0f;
                    s.dir[axis] = 1.0f;
                    s.length = b.max[axis] - b.min[axis];
                }
            }
            // Three axes times four edges gives 12 segments.
            memcpy(segs(), e, sizeof e);
            count = 12;
            ok = true;
        } else if (to == KSVOL_POINTS) {
            // Corner order: the four min-z corners in order around the face, then the four max-z
            // corners in the same order.
            const float p[8][3] = {{b.min[0], b.min[1], b.min[2]}, {b.max[0], b.min[1], b.min[2]},
                                   {b.max[0], b.max[1], b.min[2]}, {b.min[0], b.max[1], b.min[2]},
                                   {b.min[0], b.min[1], b.max[2]}, {b.max[0], b.min[1], b.max[2]},
                                   {b.max[0], b.max[1], b.max[2]}, {b.min[0], b.max[1], b.max[2]}};
            memcpy(pts(), p, sizeof p);
            count = 8;
            ok = true;
        }
        break;
    }
    case KSVOL_SPHERE: {
        const s_ksSphere s = sph();
        const _pfSphere *ps = pf(&s);
        if (to == KSVOL_BOX) {
            pfBoxAroundSpheres(pf(&box()), &ps, 1);
            ok = true;
        } else if (to == KSVOL_CYLINDER) {
            _pfCylAroundSpheres(pf(&cyl()), &ps, 1);
            ok = true;
        } else if (to == KSVOL_SEGS || to == KSVOL_POINTS) {
            // A sphere converting to segments or points is refused with one warning. Its other
            // unmatched targets fail silently.
            refuseOnce(to);
        }
        break;
    }
    case KSVOL_CYLINDER:
    case KSVOL_FRUSTUM:
    // These types convert to nothing; every target warns once and fails.
    case KSVOL_SEGS: refuseOnce(to); break;
    // A single segment or point can only be relabelled as a list; count stays 1.
    case KSVOL_SEG: ok = to == KSVOL_SEGS; break;
    case KSVOL_POINTS: {
        // The whole point array is copied before the bound is written over the same buffer.
        float p[KSVOL_MAX][3];
        memcpy(p, pts(), sizeof p);
        if (to == KSVOL_BOX) {
            pfBoxAroundPts(pf(&box()), vecs(p), count);
            ok = true;
        } else if (to == KSVOL_CYLINDER) {
            _pfCylAroundPts(pf(&cyl()), vecs(p), count);
            ok = true;
        } else if (to == KSVOL_SPHERE) {
            pfSphereAroundPts(pf(&sph()), vecs(p), count);
            ok = true;
        }
        break;
    }
    case KSVOL_POINT: ok = to == KSVOL_POINTS; break;
    default: break;
    }
    if (!ok)
        return -1;
    type = to;
    flags &= ~KSVOL_PENDING;
    changed();
    return 0;
}

// ---------------------------------------------------------------- sphere tests

namespace {
// The volume's radius as a sphere: its bounding sphere's.
float radiusOf(const ksVolume *v)
{
    // Only the radius of the bounding sphere is used; its centre is not. getSphere's return value
    // is ignored.
    s_ksSphere s;
    v->getSphere(&s);
    return s.radius;
}

// Double-precision distance, for the double position forms.
template <class T>
double dist(T ax, T ay, T az, T bx, T by, T bz)
{
    const T dx = ax - bx, dy = ay - by, dz = az - bz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
} // namespace

// Returns 1 when the distance between the two positions is at most the sum of the radii, so
// touching counts. For example, a at the origin with r 1 and b at (3,0,0) with r 2 gives 3 ≤ 3, so
// 1. The position form is taken from a. Null gives 0 and an unknown form gives -1.
int ksVolume::sphereIsectSphere(ksVolume *a, ksVolume *b)
{
    if (!a || !b)
        return 0;
    const float ra = radiusOf(a), rb = radiusOf(b);
    switch (a->posValue().getForm()) {
    case KS_POS_MAT: {
        float ma[16], mb[16];
        a->getPos(ma);
        b->getPos(mb);
        // Elements 12 to 14 of each 4x4 matrix are read as its translation.
        float dx = ma[12] - mb[12], dy = ma[13] - mb[13], dz = ma[14] - mb[14];
        return sqrtf(dx * dx + dy * dy + dz * dz) <= ra + rb ? 1 : 0;
    }
    case KS_POS_MATD: {
        double ma[16], mb[16];
        a->getPos(ma);
        b->getPos(mb);
        return dist(ma[12], ma[13], ma[14], mb[12], mb[13], mb[14]) <= double(ra) + double(rb) ? 1 : 0;
    }
    case KS_POS_VEC: {
        float ax, ay, az, bx, by, bz;
        a->getPos(&ax, &ay, &az);
        b->getPos(&bx, &by, &bz);
        float dx = ax - bx, dy = ay - by, dz = az - bz;
        return sqrtf(dx * dx + dy * dy + dz * dz) <= ra + rb ? 1 : 0;
    }
    case KS_POS_VECD: {
        double ax, ay, az, bx, by, bz;
        a->getPos(&ax, &ay, &az);
        b->getPos(&bx, &by, &bz);
        return dist(ax, ay, az, bx, by, bz) <= double(ra) + double(rb) ? 1 : 0;
    }
    default: return -1;
    }
}

// Returns 1 when p lies inside or on the sphere of radius r around v's position. Null gives 0, and
// an unknown form warns and gives -1.
int ksVolume::sphereIsectPoint(ksVolume *v, const ksPosition *p)
{
    if (!v || !p)
        return 0;
    const float r = radiusOf(v);
    switch (v->posValue().getForm()) {
    case KS_POS_MAT: {
        float ma[16], mb[16];
        v->getPos(ma);
        p->get(mb);
        float dx = ma[12] - mb[12], dy = ma[13] - mb[13], dz = ma[14] - mb[14];
        return sqrtf(dx * dx + dy * dy + dz * dz) <= r ? 1 : 0;
    }
    case KS_POS_MATD: {
        double ma[16], mb[16];
        v->getPos(ma);
        p->get(mb);
        return dist(ma[12], ma[13], ma[14], mb[12], mb[13], mb[14]) <= double(r) ? 1 : 0;
    }
    case KS_POS_VEC: {
        float ax, ay, az, bx, by, bz;
        v->getPos(&ax, &ay, &az);
        p->get(&bx, &by, &bz);
        float dx = ax - bx, dy = ay - by, dz = az - bz;
        return sqrtf(dx * dx + dy * dy + dz * dz) <= r ? 1 : 0;
    }
    case KS_POS_VECD: {
        double ax, ay, az, bx, by, bz;
        v->getPos(&ax, &ay, &az);
        p->get(&bx, &by, &bz);
        return dist(ax, ay, az, bx, by, bz) <= double(r) ? 1 : 0;
    }
    default:
        ksNotify(KS_NFY_WARN, 0, "Unknown position type %s %d", "volume", __LINE__);
        return -1;
    }
}

// ---------------------------------------------------------------- text

void ksVolume::writeADF(int, FILE *f)
{
    // Writes the same keywords and argument order that installAdf registers and defineAdf reads,
    // then always a position line.
    const float *s = shape;
    switch (type) {
    case KSVOL_EMPTY: fprintf(f, "\tempty\t0;\n"); break;
    case KSVOL_BOX: fprintf(f, "\tbox\t%f\t%f\t%f\t%f\t%f\t%f;\n", s[0], s[1], s[2], s[3], s[4], s[5]); break;
    case KSVOL_CYLINDER:
        fprintf(f, "\tcylinder\t%f\t%f\t%f\t%f\t%f\t%f\t%f\t%f;\n", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
        break;
    case KSVOL_SPHERE: fprintf(f, "\tsphere\t%f\t%f\t%f\t%f;\n", s[0], s[1], s[2], s[3]); break;
    case KSVOL_FRUSTUM: fprintf(f, "\tfrust\t%f\t%f\t%f\t%f\t%f\t%f;\n", s[0], s[1], s[2], s[3], s[4], s[5]); break;
    case KSVOL_PLANE: fprintf(f, "\tplane\t%f\t%f\t%f\t%f;\n", s[0], s[1], s[2], s[3]); break;
    case KSVOL_SEG:
        fprintf(f, "\tsegment\t%f\t%f\t%f\t%f\t%f\t%f\t%f;\n", s[0], s[1], s[2], s[3], s[4], s[5], s[6]);
        break;
    case KSVOL_POINT: fprintf(f, "\tpoint\t%f\t%f\t%f;\n", s[0], s[1], s[2]); break;
    default: break;
    }
    float x = 0, y = 0, z = 0, h = 0, p = 0, r = 0;
    getPos(&x, &y, &z, &h, &p, &r);
    fprintf(f, "\tposition\t%f\t%f\t%f\t%f\t%f\t%f;\n", x, y, z, h, p, r);
}

void ksVolume::printBody()
{
    // The base fields are printed first, then the type-specific lines, the flags and the position
    // count.
    ksCPos::printBody();
    const float *s = shape;
    printf("\tType               :  ");
    switch (type) {
    case KSVOL_EMPTY: printf("Empty\n"); break;
    case KSVOL_BOX: printf("Box : (%f,%f,%f) to (%f,%f,%f)\n", s[0], s[1], s[2], s[3], s[4], s[5]); break;
    case KSVOL_CYLINDER:
        printf("Cylinder : (%f,%f,%f) (%f,%f,%f) %f %f\n", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
        break;
    case KSVOL_SPHERE: printf("Sphere : (%f,%f,%f) %f\n", s[0], s[1], s[2], s[3]); break;
    case KSVOL_FRUSTUM:
        printf("Frustum : (%f,%f,%f,%f,%f,%f)\n", s[0], s[1], s[2], s[3], s[4], s[5]);
        printf("\tpfFrustum          :  0x%lx\n", _ksAddr(frustum));
        break;
    case KSVOL_PLANE: printf("Plane : (%f,%f,%f) %f\n", s[0], s[1], s[2], s[3]); break;
    case KSVOL_SEGS:
    case KSVOL_SEG:
        printf("Number of segments :  %d\n", count);
        for (int i = 0; i < count; i++) {
            const s_ksSeg &g = segs()[i];
            printf("\tSegment %2d : (%f,%f,%f) (%f,%f,%f) %f\n", i + 1, g.pos[0], g.pos[1], g.pos[2], g.dir[0],
                   g.dir[1], g.dir[2], g.length);
        }
        break;
    case KSVOL_POINTS:
    case KSVOL_POINT:
        printf("Number of points :  %d\n", count);
        for (int i = 0; i < count; i++)
            printf("\tPoint %2d           : (%f,%f,%f)\n", i + 1, pts()[i][0], pts()[i][1], pts()[i][2]);
        break;
    default: printf("Unknown volume type\n"); break;
    }
    printf("\tDirty Flag         :  %d\n", flags);
    printf("\tPosition Count     :  %d\n", posCount);
}

int ksVolume::installAdf()
{
    // "control" is the last keyword registered, so finding it means a full install has already
    // completed once.
    if (_ksGetScanKeywordClass("volume", "control"))
        return 0;
    // The paragraph keyword takes one string, the volume's name.
    int r = ksAddScanClass("volume", kTokVolume, defineAdf, 1, KS_ARG_STRING);
    if (r != 0) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'volume' class callback", r);
        return r;
    }
    struct Kw {
        int token;
        const char *word;
        int n;
        int argType;
    };
    // Each count here must match what defineAdf reads: position takes 6 doubles, box 6, sphere 4,
    // cylinder 8, plane 4, segment 7 and point 3 floats.
    static const Kw kws[] = {{kTokPosition, "position", 6, KS_ARG_DOUBLE}, {kTokEmpty, "empty", 1, KS_ARG_FLOAT},
                             {kTokBox, "box", 6, KS_ARG_FLOAT},           {kTokSphere, "sphere", 4, KS_ARG_FLOAT},
                             {kTokCylinder, "cylinder", 8, KS_ARG_FLOAT}, {kTokFrust, "frust", 4, KS_ARG_FLOAT},
                             {kTokPlane, "plane", 4, KS_ARG_FLOAT},       {kTokSegment, "segment", 7, KS_ARG_FLOAT},
                             {kTokPoint, "point", 3, KS_ARG_FLOAT},       {kTokControl, "control", 1, KS_ARG_FLOAT}};
    for (const Kw &k : kws) {
        const int t = k.argType;
        // The argument types are passed as varargs, so each count needs its own call. Any count
        // not listed falls to the 8-argument form.
        switch (k.n) {
        case 1: r = ksAddScanKeyword("volume", k.token, k.word, defineAdf, 1, t); break;
        case 3: r = ksAddScanKeyword("volume", k.token, k.word, defineAdf, 3, t, t, t); break;
        case 4: r = ksAddScanKeyword("volume", k.token, k.word, defineAdf, 4, t, t, t, t); break;
        case 6: r = ksAddScanKeyword("volume", k.token, k.word, defineAdf, 6, t, t, t, t, t, t); break;
        case 7: r = ksAddScanKeyword("volume", k.token, k.word, defineAdf, 7, t, t, t, t, t, t, t); break;
        default: r = ksAddScanKeyword("volume", k.token, k.word, defineAdf, 8, t, t, t, t, t, t, t, t); break;
        }
        // The first failure stops the loop. Because "control" is then left unregistered, a later
        // call runs the whole install again.
        if (r != 0) {
            ksNotify(KS_NFY_FATAL, 0, "error %d installing '%s' keyword callback", r, k.word);
            return r;
        }
    }
    return 0;
}

int ksVolume::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    // "volume" makes a new unnamed-if-needed volume, and it becomes the target of all the keywords
    // that follow.
    if (token == kTokVolume) {
        current = ksNewVol();
        if (current)
            current->setName(argc >= 1 && args[0].s ? args[0].s : "");
        return 0;
    }
    if (!current) {
        _ksAdfFault("ksDefineVolume: keyword before any \"volume\" paragraph");
        return -1;
    }
    // Up to eight float arguments are gathered; any slots not given stay 0.
    float f[8] = {};
    for (int i = 0; i < argc && i < 8; i++)
        f[i] = args[i].f;
    switch (token) {
    case kTokPosition:
        if (argc < 6)
            return -1;
        // Position reads its doubles directly from args and needs all six.
        current->setPos(args[0].d, args[1].d, args[2].d, args[3].d, args[4].d, args[5].d);
        return 0;
    case kTokBox: {
        s_ksBox b = {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}};
        current->setBox(&b);
        return 0;
    }
    case kTokSphere: {
        s_ksSphere s = {{f[0], f[1], f[2]}, f[3]};
        current->setSphere(&s);
        return 0;
    }
    case kTokCylinder: {
        // The writer's order: centre, radius, axis, half-length.
        s_ksCylinder c = {{f[0], f[1], f[2]}, f[3], {f[4], f[5], f[6]}, f[7]};
        current->setCyl(&c);
        return 0;
    }
    case kTokPlane: {
        s_ksPlane p = {{f[0], f[1], f[2]}, f[3]};
        current->setPlane(&p);
        return 0;
    }
    case kTokSegment: {
        s_ksSeg s = {{f[0], f[1], f[2]}, {f[3], f[4], f[5]}, f[6]};
        current->setSeg(&s);
        return 0;
    }
    // f holds the point's three coordinates in its first three slots.
    case kTokPoint: current->setPoint(f); return 0;
    case kTokEmpty:
    case kTokFrust:
    // These keywords are accepted and leave the volume unchanged.
    case kTokControl: return 0;
    default: _ksAdfFault("ksDefineVolume: internal definition error [%d]", token); return -1;
    }
}

void _ksRegisterVolumes(void)
{
    // The layer is given initClass and findHook; the other two slots are left null.
    ksLayerClassHooks h = {ksVolume::initClass, nullptr, nullptr, findHook};
    _ksLayerClass(KS_LAYER_VOLUME, &h);
}

// ---------------------------------------------------------------- flat

ksVolume *ksNewVol(void)
{
    // The flat entry points forward to the members. A volume made here has no name and is already
    // in the list.
    return new ksVolume(nullptr);
}
ksVolume *ksFindVol(const char *name)
{
    return ksVolume::find(name);
}
ksVolume *ksGetVol(int i)
{
    return ksVolume::get(i);
}
int ksGetNumVol(void)
{
    return ksVolume::getNum();
}
int ksVolExtendVol(ksVolume *dst, ksVolume *src)
{
    return ksVolume::extend(dst, src);
}
void ksVolBox(ksVolume *v, const s_ksBox *b)
{
    v->setBox(b);
}
void ksVolExtendBox(ksVolume *v, const s_ksBox *b)
{
    v->extendBox(b);
}
int ksGetVolBox(ksVolume *v, s_ksBox *b)
{
    return v->getBox(b);
}
void ksVolCyl(ksVolume *v, const s_ksCylinder *c)
{
    v->setCyl(c);
}
void ksVolExtendCyl(ksVolume *v, const s_ksCylinder *c)
{
    v->extendCyl(c);
}
int ksGetVolCyl(ksVolume *v, s_ksCylinder *c)
{
    return v->getCyl(c);
}
void ksVolSphere(ksVolume *v, const s_ksSphere *s)
{
    v->setSphere(s);
}
void ksVolExtendSphere(ksVolume *v, const s_ksSphere *s)
{
    v->extendSphere(s);
}
int ksGetVolSphere(ksVolume *v, s_ksSphere *s)
{
    return v->getSphere(s);
}
void ksVolFrust(ksVolume *v, const s_ksFrustum *f)
{
    v->setFrust(f);
}
void ksVolExtendFrust(ksVolume *v, const s_ksFrustum *f)
{
    v->extendFrust(f);
}
int ksGetVolFrust(ksVolume *v, s_ksFrustum *f)
{
    return v->getFrust(f);
}
void ksVolPlane(ksVolume *v, const s_ksPlane *p)
{
    v->setPlane(p);
}
int ksGetVolPlane(ksVolume *v, s_ksPlane *p)
{
    return v->getPlane(p);
}
void ksVolSeg(ksVolume *v, const s_ksSeg *s)
{
    v->setSeg(s);
}
void ksVolExtendSeg(ksVolume *v, const s_ksSeg *s)
{
    v->extendSeg(s);
}
void ksVolSegs(ksVolume *v, const s_ksSeg *s, int n)
{
    v->setSegs(s, n);
}
void ksVolExtendSegs(ksVolume *v, const s_ksSeg *s, int n)
{
    v->extendSegs(s, n);
}
int ksGetVolSegs(ksVolume *v, s_ksSeg *s, int *n)
{
    return v->getSegs(s, n);
}
void ksVolPnt(ksVolume *v, const float p[3])
{
    v->setPoint(p);
}
void ksVolExtendPnt(ksVolume *v, const float p[3])
{
    v->extendPoint(p);
}
void ksVolPnts(ksVolume *v, const float (*p)[3], int n)
{
    v->setPoints(p, n);
}
void ksVolExtendPnts(ksVolume *v, const float (*p)[3], int n)
{
    v->extendPoints(p, n);
}
int ksGetVolPnts(ksVolume *v, float (*p)[3], int *n)
{
    return v->getPoints(p, n);
}
int _ksVolSphereIsectSphere(ksVolume *a, ksVolume *b)
{
    return ksVolume::sphereIsectSphere(a, b);
}
int _ksVolSphereIsectPoint(ksVolume *v, const ksPosition *p)
{
    return ksVolume::sphereIsectPoint(v, p);
}
