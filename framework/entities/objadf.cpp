// The "object" paragraph, the object's printout and its writer.
#include "object.h"

#include "ksdataset.h"
#include "ksenv.h"
#include "part.h"

#include <cstring>

namespace {
// The object whose paragraph is being read; set by token 0 and cleared when that object goes.
ksObject *current;

// Gives "" for a null object or an unnamed one, so printf never receives null.
const char *nameOf(const ksCommon *c)
{
    return c && c->getName() ? c->getName() : "";
}

// Names are copied with a bound of 256.
void copyName(char *dst, const char *src)
{
    _ksCopyName(dst, src, 256);
}

// Indexed by token number; slot 0 is empty because token 0 is the paragraph itself.
const char *kWords[] = {nullptr,     "file",   "loader",   "loaderflags", "convt",    "cs",      "optim",
                        "isclass",   "divisions", "upvol", "parts",       "autorange", "pos",    "ctab",
                        "represent", "immediate", "temp",  "parttemp",    "partisclass"};
} // namespace

// The paragraph being read loses its object when that object goes.
void _ksObjectAdfForget(ksObject *obj)
{
    if (current == obj)
        current = nullptr;
}

int ksObject::installAdf()
{
    // The presence of the last keyword stands for the whole set, so later calls return 0 without
    // adding them again.
    if (_ksGetScanKeywordClass("object", "partisclass"))
        return 0;
    int r = ksAddScanClass("object", 0, defineAdf, 1, KS_ARG_STRING);
    if (r != 0) {
        ksNotify(KS_NFY_FATAL, 0, "error %d installing 'object' class callback", r);
        return r;
    }
    // Argument shapes: file and ctab take a string, loaderflags an unsigned and an int, optim,
    // isclass and represent an unsigned, divisions and temp a float, pos six floats, parttemp and
    // partisclass a string, an int and a float or unsigned, and all the rest one int. The first
    // failure is fatal and stops installation.
    const int S = KS_ARG_STRING, I = KS_ARG_INT, U = KS_ARG_UINT, F = KS_ARG_FLOAT;
    for (int t = 1; t <= 18; t++) {
        const char *w = kWords[t];
        switch (t) {
        case 1:
        case 13: r = ksAddScanKeyword("object", t, w, defineAdf, 1, S); break;
        case 3: r = ksAddScanKeyword("object", t, w, defineAdf, 2, U, I); break;
        case 6:
        case 7:
        case 14: r = ksAddScanKeyword("object", t, w, defineAdf, 1, U); break;
        case 8:
        case 16: r = ksAddScanKeyword("object", t, w, defineAdf, 1, F); break;
        case 12: r = ksAddScanKeyword("object", t, w, defineAdf, 6, F, F, F, F, F, F); break;
        case 17: r = ksAddScanKeyword("object", t, w, defineAdf, 3, S, I, F); break;
        case 18: r = ksAddScanKeyword("object", t, w, defineAdf, 3, S, I, U); break;
        default: r = ksAddScanKeyword("object", t, w, defineAdf, 1, I); break;
        }
        if (r != 0) {
            ksNotify(KS_NFY_FATAL, 0, "ERROR %d installing '%s' keyword callback", r, w);
            return r;
        }
    }
    return 0;
}

int ksObject::defineAdf(int token, int argc, u_ksArgval *args, void *)
{
    // Token 0 opens a paragraph: the new object replaces the current one, is named from its
    // argument, and gets a zeroed adf record from the shared arena.
    if (token == 0) {
        current = ksNewObj();
        if (!current) {
            _ksAdfFault("ksDefineObject: Can't make object");
            return -2;
        }
        current->setName(argc >= 1 && args[0].s ? args[0].s : "");
        current->adf = static_cast<adf_object *>(ksCalloc(sizeof(adf_object), ksGetSharedArena()));
        return 0;
    }
    if (token < 1 || token > 18) {
        ksNotify(KS_NFY_WARN, 0, "Unknown %s keyword %d", "object", token);
        return -1;
    }
    if (!current) {
        _ksAdfFault("ksDefineObject: \"%s\" before any \"object\" paragraph", kWords[token]);
        return -1;
    }
    ksObject *o = current;
    const char *s = argc >= 1 && args[0].s ? args[0].s : "";
    switch (token) {
    case 1: {
        // An existing dataset of that name is reused, so two objects naming the same file share
        // one dataset.
        if (!o->adf)
            o->adf = static_cast<adf_object *>(ksCalloc(sizeof(adf_object), ksGetSharedArena()));
        if (o->adf)
            copyName(o->adf->file, s);
        char cut[256];
        copyName(cut, s);
        ksDataSet *ds = ksDataSet::find(cut);
        if (!ds) {
            ds = ksNewDataSet();
            if (!ds) {
                _ksAdfFault("ksDefineObject: couldn't make dataset for object: \"%s\"", nameOf(o));
                return -2;
            }
            ds->setName(cut);
        }
        o->dataSet = ds;
        return 0;
    }
    case 2:
        // Loader settings need an earlier file line; without one they are skipped with a warning,
        // still returning 0.
        if (!o->dataSet) {
            ksNotify(KS_NFY_WARN, 0, "ksDefineObject: couldn't set loader type for object: \"%s\"", nameOf(o));
            return 0;
        }
        o->dataSet->setProp(KSDS_LOADER, static_cast<float>(args[0].i));
        return 0;
    case 3:
        if (!o->dataSet) {
            ksNotify(KS_NFY_WARN, 0, "ksDefineObject: couldn't set loader flags for object: \"%s\"", nameOf(o));
            return 0;
        }
        o->dataSet->setProp(KSDS_LOADER_FLAGS, static_cast<float>(args[0].u));
        o->dataSet->setProp(KSDS_LOADER_FLAGS2, static_cast<float>(args[1].i));
        return 0;
    case 4: o->convt = args[0].i; return 0;
    case 5: o->cs = args[0].i; return 0;
    case 6: o->optim = args[0].u; return 0;
    case 7: o->setIsectClass(args[0].u); return 0;
    case 8: o->divisions = args[0].f; return 0;
    case 9: o->upvol = args[0].i; return 0;
    case 10: o->doParts = args[0].i; return 0;
    case 11: o->autorange = args[0].i; return 0;
    case 12: o->posValue().set(args[0].f, args[1].f, args[2].f, args[3].f, args[4].f, args[5].f); return 0;
    case 13:
        if (!o->adf)
            o->adf = static_cast<adf_object *>(ksCalloc(sizeof(adf_object), ksGetSharedArena()));
        if (o->adf)
            copyName(o->adf->ctab, s);
        return 0;
    case 14: o->represent = static_cast<int32_t>(args[0].u); return 0;
    case 15: o->immediate = args[0].i; return 0;
    case 16: o->temp = args[0].f; return 0;
    default: {
        // Tokens 17 and 18 share this path through a reference to the list pointer, so a list
        // created here is stored in the object; each line appends one request.
        ksList *&l = token == 17 ? o->partTemps : o->partClasses;
        if (!l)
            l = new ksList(1);
        auto *r = static_cast<ksPartRequest *>(ksCalloc(sizeof(ksPartRequest), ksGetSharedArena()));
        if (!l || !r) {
            ksFree(r);
            return -2;
        }
        copyName(r->name, s);
        r->occurrence = args[1].i;
        if (token == 17)
            r->temp = args[2].f;
        else
            r->mask = args[2].u;
        l->add(r);
        return 0;
    }
    }
}

void ksObject::printBody()
{
    // The base class prints its part first.
    ksCPos::printBody();
    printf("\tCoodinate System:  %s\n", cs == KSOBJ_STATIC ? "KSOBJ_STATIC" : cs == KSOBJ_DYNAMIC ? "KSOBJ_DYNAMIC" : "Unknown");
    printf("\tDerived from DataSet: %s\n", dataSet ? nameOf(dataSet) : "<None>");
    printf("\tUsing Method: %s\n", convt == KSOBJ_COPY    ? "KSOBJ_COPY"
                                   : convt == KSOBJ_CLONE ? "KSOBJ_CLONE"
                                   : convt == KSOBJ_USE   ? "KSOBJ_USE"
                                                          : "Unknown");
    printf("\tOptimization Level: %d\n", static_cast<int>(optim));
    // Each part name is printed, "" when unnamed, with a blank line only when there are parts.
    printf("\t%d Parts: \n", getNumPart());
    for (int i = 0; i < getNumPart(); i++) {
        const char *n = getPart(i)->getName();
        printf("\t  \"%s\"\n", n ? n : "");
    }
    if (getNumPart() > 0)
        printf("\n");
    if (ctab)
        printf("\tUsing ColorTable: %s\n", nameOf(ctab));
}

void ksObject::writeAdf(int, FILE *f)
{
    // Dataset lines are written only when a dataset exists.
    if (dataSet) {
        fprintf(f, "\tfile\t\"%s\";\n", nameOf(dataSet));
        fprintf(f, "\tloader\t%d;\n", _ksPropInt(dataSet->getProp(KSDS_LOADER)));
        // The float flag is converted through double to unsigned and written in hex.
        fprintf(f, "\tloaderflags\t0x%x\t%d;\n",
                static_cast<unsigned>(static_cast<double>(dataSet->getProp(KSDS_LOADER_FLAGS))),
                _ksPropInt(dataSet->getProp(KSDS_LOADER_FLAGS2)));
    }
    fprintf(f, "\tconvt\t%d;\n", convt);
    fprintf(f, "\tcs\t%d;\n", cs);
    fprintf(f, "\toptim\t0x%x;\n", optim);
    fprintf(f, "\tisclass\t0x%x;\n", isectMask);
    fprintf(f, "\tdivisions\t%g;\n", divisions);
    fprintf(f, "\tupvol\t%d;\n", upvol);
    fprintf(f, "\tparts\t%d;\n", doParts);
    fprintf(f, "\tautorange\t%d;\n", autorange);
    // A made dynamic object's place is its offset composed with its
    // position, which is what "pos" makes again.
    ksPosition world;
    getWCSPos(&world);
    double x = 0, y = 0, z = 0, h = 0, p = 0, r = 0;
    world.get(&x, &y, &z, &h, &p, &r);
    // + 0.0 turns a -0 of the decomposition into 0.
    fprintf(f, "\tpos\t%g\t%g\t%g\t%g\t%g\t%g;\n", x + 0.0, y + 0.0, z + 0.0, h + 0.0, p + 0.0, r + 0.0);
    // The representation is written as eight hex digits.
    fprintf(f, "\trepresent\t0x%08x;\n", static_cast<unsigned>(represent));
}
