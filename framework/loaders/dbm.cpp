// The database manager: the one model, its ADF paragraph "dbm",
// configuration, properties, ellipsoid and origin, the one-level save and
// restore, printing, and the flat functions.
#include "dbm.h"

#include "ksfifo.h"
#include "kspos.h"

#include <climits>
#include <cmath>
#include <cstring>

// Keeps one process-wide database model that holds the earth shape, the ellipsoid axes and the
// origin, and fills it from the "dbm" ADF paragraph through defineAdf. The static state goes to 1
// when the model is made, to 2 in initClass and to 3 in configureAll. An origin change reaches the
// scenes, through sceneOrigin and a shared ksPosition, only at state 3. configureAll turns a
// lat/lng/elev origin into XYZ and announces the origin. pushDbm and popDbm swap in a zero-origin
// elliptical model with tripled iterations and then bring the old values back, one level deep.
ksList *ksDbm::instances;
// Progress of the class: 1 once the model is constructed, 2 after initClass, 3 after configureAll;
// putOrigin tells the scenes only at 3.
int ksDbm::state;
ksDbm::SceneOriginFunc ksDbm::sceneOrigin;

namespace {
// The model the "dbm" paragraph being read fills; null while a refused
// paragraph is read.
ksDbm *defining;
// A refused paragraph warns about its keywords once.
bool keywordsWarned;
// The position the scenes take the origin from, made at the first use.
ksPosition *originPos;

// The WGS84 ellipsoid is given by major axis and eccentricity, the Clarke ellipsoid by both axes;
// setEllipsoid derives the missing value of each pair.
constexpr double kWGS84Major = 6378137.0;
constexpr double kWGS84Eccentricity = 0.08181919;
constexpr double kClarkeMajor = 6378206.4;
constexpr double kClarkeMinor = 6356583.8;

enum {
    kTokDbm = 0,
    kTokOrigin = 1,
    kTokLLEOrigin = 2,
    kTokShape = 3,
    kTokRadius = 4,
    kTokEllipsoid = 5,
    kTokEccentricity = 6,
    kTokMajorAxis = 7,
    kTokPageCPU = 8,
    kTokState = 9,
    kTokFixedMem = 10,
    kTokPercentMem = 11,
    kTokReserveMem = 12,
    kTokPageConfig = 13,
    kTokAoiName = 14
};

// One keyword of the paragraph: its token, its word, how many arguments it takes (1 or 3) and the
// argument type, which all of those arguments share.
struct Keyword {
    int token;
    const char *word;
    int count;
    int type;
};
// The 3-argument entries are registered with three arguments of one type; every other entry with
// one argument.
const Keyword keywords[] = {
    {kTokOrigin, "dborigin", 3, KS_ARG_DOUBLE},     {kTokLLEOrigin, "dblleorigin", 3, KS_ARG_DOUBLE},
    {kTokShape, "dbshape", 1, KS_ARG_INT},          {kTokRadius, "dbradius", 1, KS_ARG_DOUBLE},
    {kTokEllipsoid, "ellipsoid", 1, KS_ARG_INT},    {kTokEccentricity, "eccentricity", 1, KS_ARG_DOUBLE},
    {kTokMajorAxis, "majoraxis", 1, KS_ARG_DOUBLE}, {kTokPageCPU, "dbpagecpuid", 1, KS_ARG_INT},
    {kTokState, "state", 1, KS_ARG_INT},            {kTokFixedMem, "fixedmem", 1, KS_ARG_FLOAT},
    {kTokPercentMem, "percentmem", 1, KS_ARG_FLOAT}, {kTokReserveMem, "reservemem", 1, KS_ARG_FLOAT},
    {kTokPageConfig, "pageconfig", 1, KS_ARG_INT},  {kTokAoiName, "aoiname", 1, KS_ARG_STRING},
};

// Used only for the information message that configureAll prints.
const char *shapeWord(int shape)
{
    switch (shape) {
    case KSDBM_FLAT: return "Flat";
    case KSDBM_SPHERICAL: return "Spherical";
    case KSDBM_ELLIPTICAL: return "Elliptical";
    case KSDBM_TOPOGRAPHIC: return "Topographic";
    default: return "Unknown";
    }
}

// Made on first use, so find, get and getNum work before initClass and give null or 0 while it
// does not exist.
ksList *instanceList()
{
    if (!ksDbm::instances)
        ksDbm::instances = new ksList(4);
    return ksDbm::instances;
}

// Three times the steps, held at the int range.
int32_t tripled(int32_t steps)
{
    // The product is taken in 64 bits, so it cannot overflow before the clamp; 3 gives 9, and
    // 1000000000 gives 3000000000, held at INT32_MAX.
    const int64_t t = 3 * static_cast<int64_t>(steps);
    return static_cast<int32_t>(t > INT32_MAX ? INT32_MAX : (t < INT32_MIN ? INT32_MIN : t));
}
} // namespace

// ---------------------------------------------------------------- class

int ksDbm::initClass()
{
    // The list is made before the ADF handlers are installed, so a paragraph read at once finds
    // it.
    instanceList();
    installAdf();
    state = 2;
    return 0;
}

int ksDbm::installAdf()
{
    // Registered once: a second class start-up would give every keyword
    // line two handler calls.
    if (_ksGetScanKeywordClass("dbm", "dborigin"))
        return 0;
    // The class token kTokDbm starts each "dbm" paragraph; the keyword lines that follow reach the
    // same handler with their own tokens.
    int r = ksAddScanClass("dbm", kTokDbm, defineAdf, 0);
    if (r != 0) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'dbm' class callback", r);
        return r;
    }
    for (const Keyword &k : keywords) {
        if (k.count == 3)
            r = ksAddScanKeyword("dbm", k.token, k.word, defineAdf, 3, k.type, k.type, k.type);
        else
            r = ksAddScanKeyword("dbm", k.token, k.word, defineAdf, 1, k.type);
        if (r != 0) {
            ksNotify(KS_NFY_FATAL, 0, "ERROR %d installing '%s' keyword callback", r, k.word);
            return r;
        }
    }
    return 0;
}

int ksDbm::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    if (token == kTokDbm) {
        // A second paragraph makes nothing: the model in use keeps its
        // settings and the paragraph's keywords are dropped.
        keywordsWarned = false;
        defining = ksNewDbm();
        if (!defining)
            return -1;
        defining->setName("DBM");
        return 0;
    }
    ksDbm *m = defining;
    if (!m) {
        if (!keywordsWarned)
            ksNotify(KS_NFY_WARN, 0, "ksDbm Define: no model for this \"dbm\" paragraph, its keywords are ignored");
        keywordsWarned = true;
        return -1;
    }
    // A null argument array counts as no arguments, so every case below skips its setter rather
    // than reading args.
    const int n = args ? argc : 0;
    switch (token) {
    case kTokOrigin:
        if (n >= 3)
            m->setOrigin(args[0].d, args[1].d, args[2].d);
        return 0;
    case kTokLLEOrigin:
        if (n >= 3) {
            m->setOrigin(args[0].d, args[1].d, args[2].d);
            // Bit 1 marks the three values as latitude, longitude and elevation; configureAll
            // converts them to XYZ and clears the bit.
            m->flags |= 1;
        }
        return 0;
    case kTokShape:
        if (n >= 1)
            m->setIntProp(KSDBM_SHAPE, args[0].i);
        return 0;
    case kTokRadius:
        // With only a major axis, setEllipsoid makes a sphere: minor equals major and eccentricity
        // is 0.
        if (n >= 1)
            m->setEllipsoid(args[0].d, -1.0, -1.0);
        return 0;
    case kTokEllipsoid:
        if (n >= 1)
            m->setIntProp(KSDBM_ELLIPSOID, args[0].i);
        return 0;
    case kTokPageCPU:
        if (n >= 1)
            m->pageCPU = args[0].i;
        return 0;
    // Keywords that are registered but have no case here, such as "state" or "aoiname", end here
    // too, with a warning and -1.
    default: ksNotify(KS_NFY_WARN, 0, "ksDbm Define: Invalid property (%d)", token); return -1;
    }
}

// A model made directly still gets its fifos null and its local frames set to identity before the
// count check below.
ksDbm::ksDbm()
    : ksCommon(KS_DBM_CLASS, nullptr), flags(0), par{}, localKind(0), pageCPU(0), gridReady(0), localReady(0),
      localFrame{}, inverseFrame{}, lcsOrigin{}, savedOrigin{}, savedShape(0), savedEllipsoid(0), savedIterations(0),
      savedEccentricity(0), savedMajor(0), savedMinor(0), savedRadius(0), pageOuts(nullptr), pageIns(nullptr),
      results(nullptr), deletions(nullptr), grid{}
{
    // Until a set-up, the local system is the earth-centred one.
    for (int i = 0; i < 16; i += 5)
        localFrame[i] = inverseFrame[i] = 1.0f;
    // getNum is read before this object is added, so it is 0 only for the first model.
    if (getNum() != 0) {
        // Made directly (ksNewDbm refuses): this object is not the model in
        // use and never joins the list.
        ksNotify(KS_NFY_WARN, 0, "You have too many instances of DBM's");
        return;
    }
    state = 1;
    // Defaults: flat shape, WGS84 axes and 3 iterations; the model keeps them until the paragraph
    // or the properties change them.
    par.iterations = 3;
    par.shape = KSDBM_FLAT;
    par.radius = kWGS84Major;
    par.ellipsoid = KSDBM_WGS84;
    localKind = KSDBM_WGS84;
    setEllipsoid(kWGS84Major, -1.0, kWGS84Eccentricity);
    // The four fifos share one semaphore arena; the deletions fifo is made with 256 rather than
    // 100.
    void *sema = ksGetSemaArena();
    pageIns = ksNewFifo(100, sema);
    pageOuts = ksNewFifo(100, sema);
    results = ksNewFifo(100, sema);
    deletions = ksNewFifo(256, sema);
    instanceList()->add(this);
    initInstance();
}

ksDbm::~ksDbm()
{
    // The list check covers a model made directly, which never joined the list and must not be
    // removed from it.
    if (instances && instances->getIndex(this) >= 0)
        instances->remove(static_cast<void *>(this));
    // Clearing defining stops later keyword lines from writing into a deleted model.
    if (defining == this)
        defining = nullptr;
    delete pageIns;
    delete pageOuts;
    delete results;
    delete deletions;
}

ksDbm *ksDbm::find(const char *name)
{
    return static_cast<ksDbm *>(ksCommon::find(instances, name));
}

ksDbm *ksDbm::get(int i)
{
    // Any index outside the list, or a missing list, gives null rather than an error.
    return instances && i >= 0 && i < instances->getNum() ? static_cast<ksDbm *>((*instances)[i]) : nullptr;
}

int ksDbm::getNum()
{
    return instances ? instances->getNum() : 0;
}

int ksDbm::configureAll()
{
    // Makes the model here when no paragraph made one, so configuration always has a model to work
    // on.
    ksDbm *m = get(0);
    if (!m)
        m = ksNewDbm();
    if (!m) {
        ksNotify(KS_NFY_WARN, 0, "ksDbm::config: Can't make the database manager");
        return -2;
    }
    const char *word = shapeWord(m->par.shape);
    if (m->flags & 1) {
        const double lat = m->par.origin[0], lng = m->par.origin[1], elev = m->par.origin[2];
        // The origin is cleared first, so the conversion runs with a zero origin in the model; its
        // result then becomes the origin.
        m->par.origin[0] = m->par.origin[1] = m->par.origin[2] = 0.0;
        double x, y, z;
        m->LLEtoXYZ(lat, lng, elev, &x, &y, &z);
        // state is still below 3 here, so this set does not reach the scenes; the forced call
        // after state = 3 announces the origin once.
        m->setOrigin(x, y, z);
        m->flags &= ~1;
    }
    state = 3;
    // The scenes learn the origin once here, whether or not it changed.
    m->putOrigin(m->par.origin[0], m->par.origin[1], m->par.origin[2], true);
    ksNotify(KS_NFY_INFO, 0, "ksDbm::config: %s model in use", word);
    return 0;
}

void ksDbm::updateAll()
{
    if (ksDbm *m = get(0))
        m->update();
}

// ---------------------------------------------------------- properties

void ksDbm::setIntProp(int token, int value)
{
    switch (token) {
    case KSDBM_SHAPE: par.shape = value; break;
    case KSDBM_ELLIPSOID:
        // Only the known kinds reset the axes; any other kind, such as a user ellipsoid, keeps the
        // axes already set.
        par.ellipsoid = value;
        if (value == KSDBM_WGS84)
            setEllipsoid(kWGS84Major, -1.0, kWGS84Eccentricity);
        else if (value == KSDBM_CLARKE1866 || value == KSDBM_CLARKE1866_WGS84)
            setEllipsoid(kClarkeMajor, kClarkeMinor, -1.0);
        break;
    case KSDBM_LCS: initLCS(value); break;
    case KSDBM_ITERATIONS: par.iterations = value; break;
    default: break;
    }
}

int ksDbm::setProp(int token, float value)
{
    switch (token) {
    case KSDBM_SHAPE:
    case KSDBM_ELLIPSOID:
    case KSDBM_LCS:
    // The float is turned to an int by _ksPropInt before it is stored.
    case KSDBM_ITERATIONS: setIntProp(token, _ksPropInt(value)); return 0;
    default: ksNotify(KS_NFY_WARN, 0, "ksDbm Prop: unknown property: %d", token); return -3;
    }
}

float ksDbm::getProp(int token)
{
    switch (token) {
    case KSDBM_SHAPE: return static_cast<float>(par.shape);
    case KSDBM_ELLIPSOID: return static_cast<float>(par.ellipsoid);
    // Reports the kind given to initLCS, not the model ellipsoid; the two can differ.
    case KSDBM_LCS: return static_cast<float>(localKind);
    case KSDBM_ITERATIONS: return static_cast<float>(par.iterations);
    default: ksNotify(KS_NFY_WARN, 0, "Get ksDbm Prop: unknown property: %d", token); return KS_NO_VALUE;
    }
}

// ------------------------------------------------- ellipsoid and origin

int ksDbm::setEllipsoid(double major, double minor, double ecc)
{
    // Values not above 0 (an eccentricity below 0) count as not given;
    // so does NaN.
    const bool hasMajor = major > 0.0, hasMinor = minor > 0.0, hasEcc = ecc >= 0.0;
    // When all three are given they are stored as they are, with no check that they agree.
    if (hasMajor && hasMinor && hasEcc) {
    } else if (hasMajor && hasMinor) {
        ecc = sqrt(1.0 - (minor * minor) / (major * major));
    } else if (hasMajor && hasEcc) {
        // For WGS84 this gives a minor axis of about 6356752 from 6378137 and 0.08181919.
        minor = major * sqrt(1.0 - ecc * ecc);
    } else if (hasMinor && hasEcc) {
        major = minor / sqrt(1.0 - ecc * ecc);
    } else if (hasMajor) {
        minor = major;
        ecc = 0.0;
    } else if (hasMinor) {
        major = minor;
        ecc = 0.0;
    } else {
        ksNotify(KS_NFY_WARN, 0, "DBM: Not enough information to compute ellipsoid.");
        return -1;
    }
    par.major = major;
    par.minor = minor;
    par.eccentricity = ecc;
    // The radius always follows the major axis, so the spherical shape uses the same size.
    par.radius = major;
    return 0;
}

int ksDbm::getEllipsoid(double *major, double *minor, double *ecc) const
{
    if (major)
        *major = par.major;
    if (minor)
        *minor = par.minor;
    if (ecc)
        *ecc = par.eccentricity;
    return 0;
}

int ksDbm::setOrigin(double x, double y, double z)
{
    return putOrigin(x, y, z, false);
}

int ksDbm::putOrigin(double x, double y, double z, bool force)
{
    // While ORVEX is available the origin is left as it was and -1 comes back, even for a zero
    // origin, which only skips the warning.
    if (ksFindModAvail("ORVEX") >= 0) {
        if (x != 0.0 || y != 0.0 || z != 0.0)
            ksNotify(KS_NFY_WARN, 0,
                     "Database Origin MUST be (0,0,0) when ORVEX active.  Database origin change ignored.");
        return -1;
    }
    // Bit for bit: a new NaN is a change too.
    const double now[3] = {x, y, z};
    const bool changed = memcmp(now, par.origin, sizeof now) != 0;
    par.origin[0] = x;
    par.origin[1] = y;
    par.origin[2] = z;
    // Before configureAll the origin is only stored; configureAll announces it later.
    if (state != 3 || !(changed || force))
        return 0;
    if (!originPos)
        originPos = new ksPosition;
    if (originPos) {
        originPos->set(x, y, z, 0.0, 0.0, 0.0);
        if (sceneOrigin)
            sceneOrigin(originPos);
    }
    return 0;
}

void ksDbm::getOrigin(double *x, double *y, double *z) const
{
    if (x)
        *x = par.origin[0];
    if (y)
        *y = par.origin[1];
    if (z)
        *z = par.origin[2];
}

// ---------------------------------------------------- save and restore

void ksDbm::pushDbm(int kind)
{
    // Saves one level only: a second push before a pop overwrites the saved values.
    memcpy(savedOrigin, par.origin, sizeof savedOrigin);
    // Kept as ints and doubles, not through the float properties, so the
    // restore is exact.
    savedShape = par.shape;
    savedEllipsoid = par.ellipsoid;
    savedIterations = par.iterations;
    savedEccentricity = par.eccentricity;
    savedMajor = par.major;
    savedMinor = par.minor;
    savedRadius = par.radius;
    setOrigin(0.0, 0.0, 0.0);
    setIntProp(KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    // An unknown kind leaves the axes as they were, while shape and origin still change.
    setIntProp(KSDBM_ELLIPSOID, kind);
    setIntProp(KSDBM_ITERATIONS, tripled(savedIterations));
}

void ksDbm::popDbm()
{
    // Restored through setOrigin, so at state 3 the scenes learn the old origin again; the other
    // fields are written directly, so the saved axes are not recomputed from the ellipsoid kind.
    setOrigin(savedOrigin[0], savedOrigin[1], savedOrigin[2]);
    par.shape = savedShape;
    par.ellipsoid = savedEllipsoid;
    par.iterations = savedIterations;
    par.eccentricity = savedEccentricity;
    par.major = savedMajor;
    par.minor = savedMinor;
    par.radius = savedRadius;
}

// Builds the same values pushDbm would set, but on a copy, leaving the model and the saved values
// untouched.
ksDbmParams ksDbm::localParams(int kind) const
{
    ksDbmParams p = par;
    p.origin[0] = p.origin[1] = p.origin[2] = 0.0;
    p.shape = KSDBM_ELLIPTICAL;
    p.ellipsoid = kind;
    if (kind == KSDBM_WGS84) {
        p.major = kWGS84Major;
        p.eccentricity = kWGS84Eccentricity;
        p.minor = kWGS84Major * sqrt(1.0 - kWGS84Eccentricity * kWGS84Eccentricity);
    } else if (kind == KSDBM_CLARKE1866 || kind == KSDBM_CLARKE1866_WGS84) {
        p.major = kClarkeMajor;
        p.minor = kClarkeMinor;
        // For Clarke this gives an eccentricity of about 0.0823.
        p.eccentricity = sqrt(1.0 - (kClarkeMinor * kClarkeMinor) / (kClarkeMajor * kClarkeMajor));
    }
    p.radius = p.major;
    p.iterations = tripled(par.iterations);
    return p;
}

// --------------------------------------------------- printing, copying

void ksDbm::printBody()
{
    printf("\tDatabase Shape\t:  ");
    switch (par.shape) {
    case KSDBM_FLAT: printf("Flat\n"); break;
    case KSDBM_SPHERICAL:
        printf("Spherical\n");
        printf("\tRadius      : %g\n", par.radius);
        break;
    case KSDBM_ELLIPTICAL:
        printf("Elliptical\n");
        // An elliptical model with a Clarke ellipsoid prints only the shape word.
        if (par.ellipsoid == KSDBM_WGS84)
            printf("\t\tWGS84 Ellipsoid  eccen = %g, major axis = %g\n", kWGS84Eccentricity, kWGS84Major);
        else if (par.ellipsoid == KSDBM_USER_ELLIPSOID)
            printf("\t\tUser defined Ellipsoid  eccen = %g, major axis = %g\n", par.eccentricity, par.major);
        break;
    default: break;
    }
    printf("\n\tDatabase Origin  : \n");
    printf("\n\t\t\t  : (X, Y, Z) = (%g, %g, %g)\n", par.origin[0], par.origin[1], par.origin[2]);
    if (par.shape != KSDBM_FLAT) {
        double lat, lng, elev;
        // Converts the local point (0, 0, 0), that is, where the origin lies, when the shape is
        // not flat.
        XYZtoLLE(0.0, 0.0, 0.0, &lat, &lng, &elev);
        printf("\n\t\t\t  : (Lat, Lng, Elev) = (%g, %g, %g)\n", lat, lng, elev);
    }
    printf("\n");
}

ksCommon &ksDbm::operator=(const ksCommon &)
{
    // Nothing is copied; the target keeps its own values.
    ksNotify(KS_NFY_WARN, 0, "%s copy not implemented", getClassName());
    return *this;
}

ksDbm &ksDbm::operator=(const ksDbm &src)
{
    localCopy(src);
    return *this;
}

void ksDbm::localCopy(const ksDbm &)
{
    ksNotify(KS_NFY_WARN, 0, "%s copy not implemented", getClassName());
}

// ------------------------------------------------------ flat functions

ksDbm *ksNewDbm(void)
{
    // Only one model may exist; a second request warns and gives null, so callers must check the
    // result.
    if (ksDbm::getNum() != 0) {
        ksNotify(KS_NFY_WARN, 0, "You have too many instances of DBM's");
        return nullptr;
    }
    return new ksDbm;
}

ksDbm *ksFindDbm(const char *name)
{
    return ksDbm::find(name);
}

ksDbm *ksGetDbm(int i)
{
    return ksDbm::get(i);
}

int ksGetNumDbm(void)
{
    return ksDbm::getNum();
}

int ksDbmEllipsoid(ksDbm *dbm, double major, double minor, double eccentricity)
{
    if (!dbm) {
        ksNotify(KS_NFY_WARN, 0, "Dbm Prop: Null ksDbm");
        return -1;
    }
    return dbm->setEllipsoid(major, minor, eccentricity);
}

int ksGetDbmEllipsoid(ksDbm *dbm, double *major, double *minor, double *eccentricity)
{
    if (!dbm) {
        ksNotify(KS_NFY_WARN, 0, "Dbm Prop: Null ksDbm");
        return -1;
    }
    return dbm->getEllipsoid(major, minor, eccentricity);
}

// For each entry of KS_DBM_FLAT this makes a function NAME with the parameters P, which warns with
// its own name and returns NULLR on a null dbm and otherwise returns the member call CALL on the
// model.
#define KS_DBM_FLAT_DEFINE(R, NAME, NULLR, P, CALL)                                                            \
    R NAME KS_DBM_PARAMS P                                                                                     \
    {                                                                                                          \
        if (!dbm) {                                                                                            \
            ksNotify(KS_NFY_WARN, 0, "%s: Null ksDbm", #NAME);                                                 \
            return NULLR;                                                                                      \
        }                                                                                                      \
        return dbm->CALL;                                                                                      \
    }
KS_DBM_FLAT(KS_DBM_FLAT_DEFINE)
