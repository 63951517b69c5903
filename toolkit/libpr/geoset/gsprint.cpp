// The geoset's text dump: a header with the primitive type and bindings,
// the list addresses and strip lengths, and the whole contents primitive
// by primitive, each value where the set binds it. Nothing reads it back.
#include "geoset.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const char *const kBindNames[4] = {"PFGS_OFF", "PFGS_OVERALL", "PFGS_PER_PRIM", "PFGS_PER_VERTEX"};

unsigned long addr(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p));
}

// The name of a type, the wireframe forms under their base names; null
// for a type outside the table.
const char *typeName(int type)
{
    switch (type) {
    case PFGS_POINTS: return "PFGS_POINTS";
    case PFGS_LINES: return "PFGS_LINES";
    case PFGS_LINESTRIPS: return "PFGS_LINESTRIPS";
    case PFGS_TRIS: case PFGS_WF_TRIS: return "PFGS_TRIS";
    case PFGS_QUADS: case PFGS_WF_QUADS: return "PFGS_QUADS";
    case PFGS_TRISTRIPS: case PFGS_WF_TRISTRIPS: return "PFGS_TRISTRIPS";
    case PFGS_FLAT_LINESTRIPS: return "PFGS_FLAT_LINESTRIPS";
    case PFGS_FLAT_TRISTRIPS: case PFGS_FLAT_WF_TRISTRIPS: return "PFGS_FLAT_TRISTRIPS";
    case PFGS_POLYS: case PFGS_WF_POLYS: return "PFGS_POLYS";
    default: return nullptr;
    }
}

// Types whose primitives take their vertex counts from primLengths.
bool lengthType(int type)
{
    switch (type) {
    case PFGS_LINESTRIPS: case PFGS_TRISTRIPS: case PFGS_FLAT_LINESTRIPS: case PFGS_FLAT_TRISTRIPS:
    case PFGS_POLYS: case PFGS_WF_TRISTRIPS: case PFGS_FLAT_WF_TRISTRIPS: case PFGS_WF_POLYS:
        return true;
    default:
        return false;
    }
}

// Leading vertices of each strip that print no per-vertex colour or normal.
int flatLead(int type)
{
    switch (type) {
    case PFGS_FLAT_LINESTRIPS: return 1;
    case PFGS_FLAT_TRISTRIPS: case PFGS_FLAT_WF_TRISTRIPS: return 2;
    default: return 0;
    }
}

// One attribute of the dump: its list, its index list, its binding as
// printed (off when its list is missing, or its index list in an indexed
// set) and the position of its next line.
class Attr {
public:
    enum Kind { Coord, Color, Normal, TexCoord };

    Attr(Kind kind, const void *list, const uint16_t *index, int bind, bool indexed)
        : kind_(kind), list_(static_cast<const float *>(list)), index_(index), indexed_(indexed)
    {
        bind_ = (!list_ || (indexed && !index_)) ? PFGS_OFF : bind;
    }
    int bind() const { return bind_; }

    // The line of the next entry, then on to the one after.
    void line(FILE *f, const char *prefix)
    {
        const int p = pos_++;
        const int n = indexed_ ? index_[p] : p;
        const float *e = list_ + static_cast<size_t>(n) * kFloats[kind_];
        switch (kind_) {
        case Coord:
            fprintf(f,
                    indexed_ ? "%sCoord Index: %4d   X: %f\t Y: %f\t Z: %f\n"
                             : "%sCoord %4d:   X: %f\t Y: %f\t Z: %f\n",
                    prefix, n, e[0], e[1], e[2]);
            break;
        case Color:
            fprintf(f,
                    indexed_ ? "%sColor Index: %4d   R: %f\t G: %f\t B: %f\t A: %f\n"
                             : "%sColor %4d:   R: %f\t G: %f\t B: %f\t A: %f\n",
                    prefix, n, e[0], e[1], e[2], e[3]);
            break;
        case Normal:
            fprintf(f,
                    indexed_ ? "%sNormal Index: %3d  NX: %f\tNY: %f\tNZ: %f\n"
                             : "%sNormal %3d:  NX: %f\tNY: %f\tNZ: %f\n",
                    prefix, n, e[0], e[1], e[2]);
            break;
        case TexCoord:
            fprintf(f, indexed_ ? "%sTexCoord Index: %d   S: %f\t T: %f\n" : "%sTexCoord %d:   S: %f\t T: %f\n",
                    prefix, n, e[0], e[1]);
            break;
        }
    }
    // The coordinate position moves with every vertex, printed or not.
    void skip() { pos_++; }

private:
    static constexpr int kFloats[4] = {3, 4, 3, 2};
    Kind kind_;
    const float *list_;
    const uint16_t *index_;
    bool indexed_;
    int bind_ = PFGS_OFF;
    int pos_ = 0;
};

constexpr int Attr::kFloats[];

} // namespace

int pfGeoSet::print(unsigned which, unsigned verbose, const char *prefix, FILE *file)
{
    (void)which;
    FILE *f = file ? file : stderr;
    const std::string p = prefix ? prefix : "";
    const std::string p2 = p + "  ";
    const char *P = p.c_str(), *P2 = p2.c_str();
    const bool indexed = !(bindBits & PFGS_BIND_NONINDEXED);
    const int type = primType;
    if (gsetFlags & PFGS_FLAG_COUNTSSTALE)
        pr_computeCounts();

    fprintf(f, "%sGeoSet: 0x%lx {\n", P, addr(this));
    fprintf(f, "%s%sPrimitive: ", P, "  ");
    if (const char *name = typeName(type))
        fputs(name, f);
    else
        fprintf(f, "Primitive type Unknown: %d ", type);
    fputs(indexed ? ", INDEXED" : ", NON-INDEXED", f);
    fprintf(f, ", pfPrims=%d, glPrims=%d, verts=%d", numPrims, numGLPrims, numVerts);
    fputs("\n", f);
    fprintf(f, "%s    Attribute Bindings:\n", P);
    fprintf(f, "%s\tPFGS_COLOR4=%s  ", P, kBindNames[getAttrBind(PFGS_COLOR4)]);
    fprintf(f, "PFGS_NORMAL3=%s  ", kBindNames[getAttrBind(PFGS_NORMAL3)]);
    fprintf(f, "PFGS_TEXCOORD2=%s\n", kBindNames[getAttrBind(PFGS_TEXCOORD2)]);

    bool vertices = true;
    if (verbose >= 2) {
        fprintf(f, "%s%sAttribute List Pointers: ", P, "  ");
        fprintf(f, "\n%s%s%sPFGS_COORD3:\t0x%lx ", P, "  ", "  ", addr(coordList));
        fprintf(f, "\n%s%s%sPFGS_COLOR4:\t0x%lx ", P, "  ", "  ", addr(colorList));
        fprintf(f, "\n%s%s%sPFGS_NORMAL3:\t0x%lx ", P, "  ", "  ", addr(normalList));
        fprintf(f, "\n%s%s%sPFGS_TEXCOORD2:\t0x%lx ", P, "  ", "  ", addr(texCoordList));
        fputs("\n", f);
        fprintf(f, "%s%sAttribute Index List Pointers: ", P, "  ");
        fprintf(f, "\n%s%s%sPFGS_COLOR4:\t0x%lx ", P, "  ", "  ", addr(colorIndex));
        fprintf(f, "\n%s%s%sPFGS_NORMAL3:\t0x%lx ", P, "  ", "  ", addr(normalIndex));
        fprintf(f, "\n%s%s%sPFGS_TEXCOORD2:\t0x%lx ", P, "  ", "  ", addr(texCoordIndex));
        fprintf(f, "\n%s%s%sPFGS_COORD3:\t0x%lx ", P, "  ", "  ", addr(coordIndex));
        fputs("\n", f);
        if (lengthType(type)) {
            fprintf(f, "%s%sStrip Lengths:", P, "  ");
            if (primLengths) {
                for (int i = 0; i < numPrims; i++) {
                    fprintf(f, " %d", primLengths[i]);
                    if ((i + 1) % 10 == 0)
                        fprintf(f, "\n%s\t\t", P);
                }
                if (numPrims > 0 && numPrims % 10)
                    fputs("\n", f);
            } else {
                fputs(" NULL lengths array!\n", f);
                vertices = false;
            }
        }
    }

    if (verbose >= 3) {
        // Lists are read as this process sees them (a cycle buffer through
        // its current copy). An attribute bound without a list is printed
        // as off, indexed or not.
        Attr coord(Attr::Coord, pr_getList(PFGS_COORD3), coordIndex, PFGS_PER_VERTEX, indexed);
        Attr attrs[3] = {
            Attr(Attr::Color, pr_getList(PFGS_COLOR4), colorIndex, getAttrBind(PFGS_COLOR4), indexed),
            Attr(Attr::Normal, pr_getList(PFGS_NORMAL3), normalIndex, getAttrBind(PFGS_NORMAL3), indexed),
            Attr(Attr::TexCoord, pr_getList(PFGS_TEXCOORD2), texCoordIndex, getAttrBind(PFGS_TEXCOORD2), indexed),
        };
        const bool haveCoords = coord.bind() != PFGS_OFF;
        auto vertex = [&](bool bare) {
            if (haveCoords)
                coord.line(f, P2);
            else
                coord.skip();
            for (int k = 0; k < 3; k++)
                if (attrs[k].bind() == PFGS_PER_VERTEX && (!bare || k == 2))
                    attrs[k].line(f, P2);
        };

        for (Attr &a : attrs)
            if (a.bind() == PFGS_OVERALL) {
                fprintf(f, indexed ? "%s, Overall " : "%sOverall ", P2);
                a.line(f, "");
            }
        fputs("\n", f);

        if (type == PFGS_POINTS) {
            const int n = pr_getNumVerts();
            for (int i = 0; i < n; i++) {
                if (haveCoords)
                    coord.line(f, P2);
                for (Attr &a : attrs)
                    if (a.bind() == PFGS_PER_PRIM || a.bind() == PFGS_PER_VERTEX)
                        a.line(f, P2);
            }
        } else if (typeName(type)) {
            const bool lengths = lengthType(type);
            // Without lengths only the indexed line strips still walk their
            // primitives, for their per-primitive lines.
            const bool walk = vertices || (indexed && (type == PFGS_LINESTRIPS || type == PFGS_FLAT_LINESTRIPS));
            const bool haveLengths = !lengths || primLengths;
            const int lead = flatLead(type);
            for (int i = 0; walk && i < numPrims; i++) {
                for (Attr &a : attrs)
                    if (a.bind() == PFGS_PER_PRIM) {
                        fprintf(f, "%sPrim ", P2);
                        a.line(f, "");
                    }
                int n = 0;
                if (lengths)
                    n = haveLengths ? primLengths[i] : 0;
                else
                    n = type == PFGS_LINES ? 2 : (type == PFGS_TRIS || type == PFGS_WF_TRIS) ? 3 : 4;
                for (int v = 0; v < n; v++)
                    vertex(v < lead);
                fputs("\n", f);
            }
        }
    }

    fprintf(f, "%s} GeoSet: 0x%lx\n", P, addr(this));
    fflush(f);
    return 0;
}
