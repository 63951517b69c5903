// Colour tables: automatic and explicit insertion into a toolkit colour
// table, selection in the drawing process, the "colortable" paragraph.
#include "ksenv.h"

#include "kshooks.h"
#include "kspfmisc.h"
#include "system.h"

#include "arenas.h"
#include "prgeoset.h"
#include "prctab.h"
#include "prmem.h"
#include "prstate.h"
#include "statetok.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace {
// Every colour table, made on first use by tableList. The list is told to keep its order, so
// get(i) and configureAll see tables in the order they were added.
ksList *tables;
// The table made by the latest "colortable" paragraph. The "type" and "size" keywords go to it,
// and the destructor clears it so no keyword reaches a deleted table.
ksColorTable *current;

// ADF scanner tokens. The paragraph token is the class id itself, which defineAdf uses to tell a
// new paragraph from its keywords.
enum { kTokClass = KS_CTAB_CLASS, kTokType = 2000, kTokSize = 2001 };
// The mode that select passes to pfEnable and deSelectAll passes to pfDisable.
constexpr int kEnableColortable = 6;

// Returns null only if the list can't be allocated; initClass treats that as fatal.
ksList *tableList()
{
    if (!tables) {
        tables = new ksList(4);
        if (tables)
            tables->setKeepOrder(1);
    }
    return tables;
}

// True once the system object exists and reports a nonzero state. Tables made before that get
// their toolkit table from configureAll instead of their constructor.
bool systemConfigured()
{
    return ksCommon::gSystem && ksCommon::gSystem->getState();
}

// Gives the environment a table's toolkit table without it knowing this class; anything other than
// a colour table, or null, gives null.
pfColortable *ctabPfHook(ksCommon *c)
{
    return c && c->getId() == KS_CTAB_CLASS ? static_cast<ksColorTable *>(c)->getPf() : nullptr;
}

// Copies only colour tables; any other object or null gives null.
ksCommon *newCopyHook(ksCommon *src)
{
    return src && src->getId() == KS_CTAB_CLASS ? ksNewCTabCopy(static_cast<ksColorTable *>(src)) : nullptr;
}

ksCommon *findHook(const char *name)
{
    return ksColorTable::find(name);
}
} // namespace

void ksColor::print() const
{
    printf("(r,g,b,a)=(%g, %g, %g, %g)", r, g, b, a);
}

// Ends the process if the table list can't be made. It registers the "colortable" paragraph once.
int ksColorTable::initClass()
{
    if (!tableList()) {
        ksNotify(KS_NFY_FATAL, 0, "ksInitCTab: Can't create Color Table list");
        exit(-1);
    }
    installAdf();
    return 0;
}

// Builds each table's toolkit table if it is still missing and clears its flags. Returns the
// number of tables.
int ksColorTable::configureAll()
{
    for (int i = 0; i < getNum(); i++)
        get(i)->update();
    return getNum();
}

ksColorTable *ksColorTable::find(const char *name)
{
    return static_cast<ksColorTable *>(ksCommon::find(tables, name));
}

ksColorTable *ksColorTable::get(int i)
{
    return tables && i >= 0 && i < tables->getNum() ? static_cast<ksColorTable *>((*tables)[i]) : nullptr;
}

int ksColorTable::getNum()
{
    return tables ? tables->getNum() : 0;
}

// Drops the override before disabling, the reverse of select's order, so the disable isn't blocked
// by the override.
void ksColorTable::deSelectAll()
{
    pfOverride(PFSTATE_ENCOLORTABLE | PFSTATE_COLORTABLE, 0);
    pfDisable(kEnableColortable);
}

// Defaults are 1024 entries of direct insertion without copies. The source is copied before update
// and before the table joins the list, so a copy is complete before it can be found.
ksColorTable::ksColorTable(const ksColorTable *src)
    : ksCommon(KS_CTAB_CLASS, src), flags(0), type(KSCTAB_DIRECT_NO_COPIES), size(1024), numElements(0),
      base{0, 0, 0, 0}, extent{1, 1, 1, 1}, scale{1, 1, 1, 1}, pfctab(nullptr), colors(nullptr)
{
    // A copy takes the source's size before its toolkit table is made, so
    // the table and the size property agree.
    if (src)
        localCopy(*src);
    if (systemConfigured())
        update();
    if (ksList *l = tableList())
        l->add(this);
    initInstance();
}

// Frees the toolkit table and removes this table from the list, so find and get never return it.
ksColorTable::~ksColorTable()
{
    if (pfctab)
        pfFree(pfctab);
    pfctab = nullptr;
    if (tables)
        tables->remove(this);
    if (current == this)
        current = nullptr;
}

// Makes the toolkit table only once, with the size property at that moment. A later size change
// never resizes it. colors then points at its entries, 4 floats each. Clearing flags forgets which
// properties were set since the last update (1 size, 2 type, 4 base, 8 extent, 16 scale).
int ksColorTable::update()
{
    if (!pfctab) {
        pfctab = pfNewCtab(size, pfGetSharedArena());
        if (!pfctab) {
            ksNotify(KS_NFY_WARN, 0, "ksUpdateCTab: Can't create pfColorTable\n");
            return -2;
        }
        colors = reinterpret_cast<float *>(pfGetCtabColors(pfctab));
    }
    flags = 0;
    return 0;
}

// The real table size, which can differ from the size property if size changed after update.
int ksColorTable::capacity() const
{
    return pfctab ? pfGetCtabSize(pfctab) : 0;
}

// Two results share one return value. With index >= 0 the colour is written at that slot, giving 1
// on success or 0, and numElements stays as it was. With index < 0 the colour is inserted
// automatically and the entry index is returned, or -1 on failure.
int ksColorTable::addColor(int index, float r, float g, float b, float a)
{
    const pfVec4 c(r, g, b, a);
    switch (type) {
    case KSCTAB_DIRECT:
    case KSCTAB_DIRECT_NO_COPIES: {
        if (index >= 0) {
            if (!pfctab)
                return pfCtabColor(pfctab, index, c) ? 1 : 0;
            return index < capacity() && pfCtabColor(pfctab, index, c) ? 1 : 0;
        }
        // Without copies, a colour already present returns its existing index. For example,
        // inserting (1,0,0,1) twice gives the same entry both times.
        if (type == KSCTAB_DIRECT_NO_COPIES) {
            const float rgba[4] = {r, g, b, a};
            int found = findColor(rgba);
            if (found >= 0)
                return found;
        }
        // Automatic insertion keeps the last entry of the real table for
        // explicit use; a full table is a failure, not entry 0.
        if (!pfctab || numElements >= capacity() - 1) {
            ksNotify(KS_NFY_WARN, 0, "ksCTabColor: No more space in color table: \"%s\"", getName() ? getName() : "");
            return -1;
        }
        pfCtabColor(pfctab, numElements, c);
        return numElements++;
    }
    // Linear types take no colours, so every insertion returns -1.
    case KSCTAB_LINEAR_RGB:
    case KSCTAB_LINEAR_RGBA:
    case KSCTAB_LINEAR_INTENSITY:
    case KSCTAB_LINEAR_INTENSITY_ALPHA: return -1;
    default:
        ksNotify(KS_NFY_WARN, 0, "ksCTabColor: Unknown type for color table: \"%s\"", getName() ? getName() : "");
        return -1;
    }
}

int ksColorTable::addColor(int index, const float rgba[4])
{
    return addColor(index, rgba[0], rgba[1], rgba[2], rgba[3]);
}

// Matches exact float equality only, and only among the automatically filled entries 0 to
// numElements-1. Linear types, or a table not yet made, give -1.
int ksColorTable::findColor(const float rgba[4]) const
{
    if ((type != KSCTAB_DIRECT && type != KSCTAB_DIRECT_NO_COPIES) || !colors)
        return -1;
    for (int i = 0; i < numElements; i++) {
        const float *e = colors + 4 * i;
        if (e[0] == rgba[0] && e[1] == rgba[1] && e[2] == rgba[2] && e[3] == rgba[3])
            return i;
    }
    return -1;
}

// A missing table or an index out of range yields zeros with result 0. Null output pointers are
// skipped.
int ksColorTable::getColor(int index, float *r, float *g, float *b, float *a) const
{
    pfVec4 c(0, 0, 0, 0);
    int result = 0;
    if (pfctab && index >= 0 && index < capacity())
        result = pfGetCtabColor(pfctab, index, c);
    if (r)
        *r = c[0];
    if (g)
        *g = c[1];
    if (b)
        *b = c[2];
    if (a)
        *a = c[3];
    return result;
}

namespace {
void setColor(ksColor &c, float r, float g, float b, float a)
{
    c = ksColor{r, g, b, a};
}
// r, g and b must be non-null; only a may be null.
void getColorOf(const ksColor &c, float *r, float *g, float *b, float *a)
{
    *r = c.r;
    *g = c.g;
    *b = c.b;
    if (a)
        *a = c.a;
}
} // namespace

// Each setter records its property in flags (base 4, extent 8, scale 16) until the next update.
void ksColorTable::setBase(float r, float g, float b, float a)
{
    setColor(base, r, g, b, a);
    flags |= 4;
}
void ksColorTable::setExtent(float r, float g, float b, float a)
{
    setColor(extent, r, g, b, a);
    flags |= 8;
}
void ksColorTable::setScale(float r, float g, float b, float a)
{
    setColor(scale, r, g, b, a);
    flags |= 16;
}
void ksColorTable::getBase(float *r, float *g, float *b, float *a) const
{
    getColorOf(base, r, g, b, a);
}
void ksColorTable::getExtent(float *r, float *g, float *b, float *a) const
{
    getColorOf(extent, r, g, b, a);
}
void ksColorTable::getScale(float *r, float *g, float *b, float *a) const
{
    getColorOf(scale, r, g, b, a);
}

// Makes the toolkit table on demand, then enables, applies, and finally overrides, so later state
// in the frame can't replace this table.
void ksColorTable::select()
{
    if (!pfctab)
        update();
    pfEnable(kEnableColortable);
    pfApplyCtab(pfctab);
    pfOverride(PFSTATE_ENCOLORTABLE | PFSTATE_COLORTABLE, 1);
}

void ksColorTable::deSelect()
{
    deSelectAll();
}

// Unknown tokens return -3. A size set after the toolkit table exists doesn't resize it.
int ksColorTable::setProp(int token, float value)
{
    switch (token) {
    case KSCTAB_TYPE:
        type = _ksPropInt(value);
        flags |= 2;
        return 0;
    case KSCTAB_SIZE:
        size = _ksPropInt(value);
        flags |= 1;
        return 0;
    default: return -3;
    }
}

float ksColorTable::getProp(int token)
{
    switch (token) {
    case KSCTAB_TYPE: return static_cast<float>(type);
    case KSCTAB_SIZE: return static_cast<float>(size);
    case KSCTAB_NUM_ELEMENTS: return static_cast<float>(numElements);
    default: return KS_NO_VALUE;
    }
}

// Properties are copied first, so a table made here uses the source's size. The source's first
// numElements entries are written by explicit index, which doesn't advance numElements, so
// numElements is set afterwards. A source without a table frees this table's own.
void ksColorTable::localCopy(const ksColorTable &src)
{
    if (&src == this)
        return;
    flags = src.flags;
    type = src.type;
    size = src.size;
    base = src.base;
    extent = src.extent;
    scale = src.scale;
    if (src.pfctab) {
        if (!pfctab)
            update();
        const int n = _ksPropInt(const_cast<ksColorTable &>(src).getProp(KSCTAB_NUM_ELEMENTS));
        for (int i = 0; i < n; i++) {
            float r, g, b, a;
            ksGetCTabColor(const_cast<ksColorTable *>(&src), i, &r, &g, &b, &a);
            ksCTabColor(this, i, r, g, b, a);
        }
        numElements = src.numElements;
        if (pfctab)
            colors = reinterpret_cast<float *>(pfGetCtabColors(pfctab));
    } else if (pfctab) {
        pfFree(pfctab);
        pfctab = nullptr;
        colors = nullptr;
    }
}

// The common part is assigned first, then the colour-table fields.
ksColorTable &ksColorTable::operator=(const ksColorTable &src)
{
    ksCommon::operator=(src);
    localCopy(src);
    return *this;
}

// Assigning another class only warns and leaves this object unchanged.
ksCommon &ksColorTable::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    if (src.getId() != KS_CTAB_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    return *this = static_cast<const ksColorTable &>(src);
}

// The type is printed by indexing this array, so only types 0 to 5 get a name.
void ksColorTable::printBody()
{
    static const char *const kTypes[] = {"Direct Insert\n",    "Direct Insert - No Copies\n",
                                         "Linear RGB\n",       "Linear RGBA\n",
                                         "Linear Intensity\n", "Linear Linear Intensity / Alpha\n"};
    printf("\tSize: %d", size);
    printf("\tType: %s", type >= 0 && type <= 5 ? kTypes[type] : "Type Unknown\n");
    printf("\tBase Color  : ");
    base.print();
    printf("\n\tExtent Color: ");
    extent.print();
    printf("\n\tScale Color : ");
    scale.print();
    printf("\n\tCurrent Number of elements: %d\n", numElements);
}

// ------------------------------------------------------------------ ADF

int ksColorTable::installAdf()
{
    // The "size" keyword already being registered shows that the paragraph was installed, so a
    // second call adds nothing.
    if (_ksGetScanKeywordClass("colortable", "size"))
        return 0;
    ksAddScanClass("colortable", kTokClass, defineAdf, 1, KS_ARG_STRING);
    ksAddScanKeyword("colortable", kTokType, "type", defineAdf, 1, KS_ARG_INT);
    ksAddScanKeyword("colortable", kTokSize, "size", defineAdf, 1, KS_ARG_INT);
    return 0;
}

// A paragraph makes a new table named by its argument, or an empty name if there is none, and
// makes it current. The type and size keywords then set properties on that table. If the system is
// already configured, the constructor has already made the table, so a size given here no longer
// changes its capacity.
int ksColorTable::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    if (token == kTokClass) {
        current = ksNewCTab();
        if (!current) {
            _ksAdfFault("ksDefineCTab: Can't make color table");
            return -2;
        }
        current->setName(argc >= 1 && args[0].s ? args[0].s : "");
        return 0;
    }
    if (token != kTokType && token != kTokSize) {
        ksNotify(KS_NFY_WARN, 0, "defineAdf: Internal definition error [%d]", token);
        return -1;
    }
    if (!current) {
        _ksAdfFault("ksDefineCTab: keyword before any \"colortable\" paragraph");
        return -1;
    }
    if (argc < 1)
        return -1;
    // The integer argument passes through a float because setProp converts it back with
    // _ksPropInt.
    current->setProp(token, static_cast<float>(args[0].i));
    return 0;
}

// ----------------------------------------------------------------- flat

ksColorTable *ksNewCTab(void)
{
    return new ksColorTable(nullptr);
}
ksColorTable *ksNewCTabCopy(ksColorTable *src)
{
    return new ksColorTable(src);
}
ksColorTable *ksFindCTab(const char *name)
{
    return ksColorTable::find(name);
}
ksColorTable *ksGetCTab(int i)
{
    return ksColorTable::get(i);
}
int ksGetNumCTab(void)
{
    return ksColorTable::getNum();
}
// The table must be non-null; the index rules are those of addColor.
int ksCTabColor(ksColorTable *table, int index, float r, float g, float b, float a)
{
    return table->addColor(index, r, g, b, a);
}
int ksGetCTabColor(ksColorTable *table, int index, float *r, float *g, float *b, float *a)
{
    return table->getColor(index, r, g, b, a);
}
pfColortable *ksGetPfCTab(ksColorTable *table)
{
    return table->getPf();
}

// Registers the class's init, configure and find hooks with the layer system. The current
// environment hooks are fetched first, so only the two colour table entries change.
void _ksRegisterCTab(void)
{
    ksLayerClassHooks h = {ksColorTable::initClass, ksColorTable::configureAll, nullptr, findHook};
    _ksLayerClass(KS_LAYER_CTAB, &h);
    ksEnvHooks e = _ksGetEnvHooks();
    e.ctabPf = ctabPfHook;
    e.newCtabCopy = newCopyHook;
    _ksEnvHooks(&e);
}

// Rewrites the colour indices of every geoset under node so they point into table, inserting each
// referenced colour automatically.
void _ksUseCTab(pfNode *node, ksColorTable *table)
{
    if (!table)
        return;
    struct Walk {
        ksColorTable *table;
        // Index arrays already rewritten. A shared array remapped a second time would be read as
        // indices into the colour list again.
        std::set<unsigned short *> done;
    } walk{table, {}};
    _ksForEachGSet(
        node,
        [](pfGeoSet *g, void *data) {
            Walk &w = *static_cast<Walk *>(data);
            void *list = nullptr;
            unsigned short *index = nullptr;
            pfGetGSetAttrLists(g, PFGS_COLOR4, &list, &index);
            const int bind = pfGetGSetAttrBind(g, PFGS_COLOR4);
            // Geometry without a colour index array can't use a table; it is reported and skipped.
            if (!index) {
                ksNotify(KS_NFY_INFO, 0, "ksUseCTab: Can't use color table, geometry not indexed");
                return;
            }
            if (!list || bind == PFGS_OFF || !w.done.insert(index).second)
                return;
            // Count of indices to remap: 1 for an overall binding, one per primitive for a
            // per-primitive binding, otherwise one per vertex.
            const int n = bind == PFGS_OVERALL ? 1 : bind == PFGS_PER_PRIM ? pfGetGSetNumPrims(g) : _ksGetNumVerts(g);
            const auto *colors = static_cast<const float *>(list);
            for (int i = 0; i < n; i++) {
                int e = w.table->addColor(-1, colors + 4 * index[i]);
                // If insertion fails, for example because the table is full, the entry keeps its
                // old index and the walk continues.
                if (e < 0) {
                    ksNotify(KS_NFY_WARN, 0, "ksUseCTab: colour %d kept its index %d", i, index[i]);
                    continue;
                }
                index[i] = static_cast<unsigned short>(e);
            }
        },
        &walk);
}
