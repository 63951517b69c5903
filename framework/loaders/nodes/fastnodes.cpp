// Record base, object and group records, geode, billboard and light point.
#include "fastrec.h"

#include "ksbase.h"
#include "pfscene.h"
#include "billboard.h"
#include "dcs.h"
#include "geode.h"
#include "group.h"
#include "layer.h"
#include "lod.h"
#include "lpoint.h"
#include "node.h"
#include "scs.h"
#include "sequence.h"
#include "switch.h"
#include "prlight.h"
#include "prtexenv.h"
#include "prgeoset.h"
#include "prmem.h"
#include "type.h"
#include "endian.h"

#include <cstring>

// ------------------------------------------------------------ base

void ksFastThing::put32(std::vector<uint8_t> &b, uint32_t v)
{
    // Every word in the sections is stored big-endian: four bytes for ints and floats, eight for
    // doubles.
    uint8_t w[4];
    plPutBE32(w, v);
    b.insert(b.end(), w, w + 4);
}

void ksFastThing::putF(std::vector<uint8_t> &b, float v)
{
    uint8_t w[4];
    plPutBEFloat(w, v);
    b.insert(b.end(), w, w + 4);
}

void ksFastThing::putD(std::vector<uint8_t> &b, double v)
{
    uint8_t w[8];
    plPutBEDouble(w, v);
    b.insert(b.end(), w, w + 8);
}

// A directory entry is eight bytes: the record type code, then the record's byte offset in section
// 2.
void ksFastThing::putDir(std::vector<uint8_t> &b, int32_t type, uint32_t location)
{
    put32(b, static_cast<uint32_t>(type));
    put32(b, location);
}

void ksFastThing::writeDirSeekLoc(ksFast *f, ksFastType type)
{
    // The location is the current size of section 2. The entry must therefore be written before
    // the record's data is appended, or it would point past that data.
    const uint32_t loc = static_cast<uint32_t>(f->out->s2.size());
    putDir(f->out->dir, type, loc);
}

bool ksFastThing::isWritten(ksFast *f, const void *object, ksFastCDir *entry)
{
    // Written records are found by object address, so only the same toolkit object is shared, not
    // an equal copy.
    auto it = f->out->records.find(object);
    if (it == f->out->records.end())
        return false;
    *entry = it->second;
    return true;
}

void ksFastThing::markWritten(ksFast *f, const void *object, ksFastType type, uint32_t location)
{
    // emplace keeps the first entry if the object was already marked.
    f->out->records.emplace(object, ksFastCDir{type, location});
}

int ksFastThing::readDirSeekLoc(ksFast *f, ksFastCDir &entry, ksFastType type)
{
    ksFastIn *in = f->in;
    // At least one directory entry must remain; otherwise the read fails with a report.
    if (in->entriesLeft() < 1)
        return f->readFailure("directory ends early");
    // The entry is read straight from the image at the directory's offset plus the current
    // directory position.
    const uint8_t *p = in->image + in->dirOff + in->dirPos;
    entry.type = static_cast<int32_t>(plGetBE32(p));
    entry.location = plGetBE32(p + 4);
    // On a type mismatch, neither the directory position nor the cursor is moved, so the same
    // entry stays next.
    if (entry.type != type) {
        ksNotify(KS_NFY_WARN, 0, "found %d in directory, expected %d", entry.type, static_cast<int>(type));
        return -1;
    }
    // A location equal to the section size is accepted. Any read from there then fails on the
    // cursor's bounds.
    if (entry.location > in->s2Size)
        return f->readFailure("directory entry points past section 2");
    // The cursor goes to the record's data, and the limit is widened to the whole of section 2.
    // The directory advances by one eight-byte entry only on success.
    in->cursor = entry.location;
    in->limit = in->s2Size;
    in->dirPos += 8;
    return 0;
}

void *ksFastThing::isRead(ksFast *f, const ksFastCDir &entry)
{
    // Read records are keyed by type and location together, so two entries at the same offset with
    // different types stay distinct.
    auto it = f->in->records.find({entry.type, entry.location});
    return it == f->in->records.end() ? nullptr : it->second;
}

void ksFastThing::markRead(ksFast *f, const ksFastCDir &entry, void *object)
{
    f->in->records.emplace(std::make_pair(entry.type, entry.location), object);
}

// --------------------------------------------------- names and spheres

void ksFastNode::writeNodeName(ksFast *f, const char *name)
{
    // Without a name, the block is the single word 0.
    std::vector<uint8_t> &b = f->out->s2;
    if (!name) {
        put32(b, 0);
        return;
    }
    // The length counts the terminating zero, and the text is padded with zeros to a multiple of
    // four. For example, "abc" gives length 4 and no padding; "abcd" gives length 5, written as 8
    // bytes with three zero bytes.
    const int length = static_cast<int>(strlen(name)) + 1;
    put32(b, 1);
    put32(b, static_cast<uint32_t>(length));
    b.insert(b.end(), name, name + length);
    b.resize(b.size() + static_cast<size_t>(unpadString(length) - length), 0);
}

int ksFastNode::readNodeName(ksFast *f, std::string *name, bool *has)
{
    ksFastIn *in = f->in;
    int32_t flag = 0;
    *has = false;
    name->clear();
    if (!in->get32(flag))
        return f->readFailure("name");
    // Any flag other than 1 means the node has no name, and the read succeeds.
    if (flag != 1)
        return 0;
    int32_t length = 0;
    // The length must be at least 1 for the terminator. The padded size is checked with take
    // before any text byte is looked at; the LOD code below also reads after take, so it checks
    // room without moving the cursor.
    if (!in->get32(length) || length < 1 || !in->take((static_cast<size_t>(length) + 3) & ~size_t(3)))
        return f->readFailure("name length");
    const char *text = reinterpret_cast<const char *>(in->at());
    // strnlen is bounded by length − 1, so a stored name missing its terminator still ends at the
    // stored length. An embedded zero shortens the name.
    name->assign(text, strnlen(text, static_cast<size_t>(length - 1)));
    // The cursor skips the padded size, not the text length. This keeps the next word aligned as
    // the writer laid it out.
    in->cursor += (static_cast<size_t>(length) + 3) & ~size_t(3);
    *has = true;
    return 0;
}

// The sphere is four floats: centre x, y and z, then radius. readBSphere takes them in the same
// order.
void ksFastNode::writeBSphere(ksFast *f, pfNode *node)
{
    _pfSphere sph;
    memset(&sph, 0, sizeof(sph));
    pfGetNodeBSphere(node, &sph);
    std::vector<uint8_t> &b = f->out->s2;
    for (int i = 0; i < 3; i++)
        putF(b, sph.center[i]);
    putF(b, sph.radius);
}

int ksFastNode::readBSphere(ksFast *f, _pfSphere *sph)
{
    float v[4];
    if (!f->in->getFloats(v, 4))
        return f->readFailure("sphere");
    sph->center.set(v[0], v[1], v[2]);
    sph->radius = v[3];
    return 0;
}

// The name is set only when the block had one. The sphere is applied with the bound mode the new
// node already reports, so reading back does not change that mode.
void ksFastNode::makePf(pfNode *node, const std::string &name, bool hasName, const _pfSphere &sph)
{
    if (hasName)
        pfNodeName(node, name.c_str());
    _pfSphere old;
    const int mode = pfGetNodeBSphere(node, &old);
    pfNodeBSphere(node, &sph, mode);
}

// ------------------------------------------------------------- groups

namespace {
// The node's own fields of a group kind, between sphere and child count.
void writeGroupFields(ksFast *f, pfNode *node, int type, int nChildren)
{
    std::vector<uint8_t> &b = f->out->s2;
    switch (type) {
    case KSFAST_PFDCS:
    case KSFAST_PFSCS: {
        // DCS and SCS write their sixteen matrix floats row by row. The reader rebuilds the matrix
        // in the same order.
        pfMatrix m;
        if (type == KSFAST_PFDCS)
            pfGetDCSMat(static_cast<pfDCS *>(node), m);
        else
            pfGetSCSMat(static_cast<pfSCS *>(node), m);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                ksFastThing::putF(b, m.mat[r][c]);
        break;
    }
    case KSFAST_PFLAYER:
        ksFastThing::put32(b, static_cast<uint32_t>(pfGetLayerMode(static_cast<pfLayer *>(node))));
        break;
    case KSFAST_PFSWITCH:
        ksFastThing::put32(b, static_cast<uint32_t>(pfGetSwitchVal(static_cast<pfSwitch *>(node))));
        break;
    // A LOD writes its centre, then nChildren + 1 ranges. For example, 3 children give 4 ranges.
    // Ranges the LOD lacks are written as 0, and with no children the single range is 0.
    case KSFAST_PFLOD: {
        pfLOD *lod = static_cast<pfLOD *>(node);
        pfVec3 c;
        pfGetLODCenter(lod, c);
        for (int i = 0; i < 3; i++)
            ksFastThing::putF(b, c[i]);
        const int r = nChildren + 1;
        ksFastThing::put32(b, static_cast<uint32_t>(r));
        const int have = pfGetLODNumRanges(lod);
        for (int i = 0; i < r; i++)
            ksFastThing::putF(b, nChildren > 0 && i < have ? pfGetLODRange(lod, i) : 0.0f);
        break;
    }
    // A sequence writes its frame count (the number of written children), its mode, then its
    // interval mode, begin and end. The speed, repetitions and a flag of 1 follow, then one double
    // time per child.
    case KSFAST_PFSEQUENCE: {
        pfSequence *seq = static_cast<pfSequence *>(node);
        int mode = 0, begin = 0, end = 0, reps = 0;
        float speed = 0.0f;
        pfGetSeqInterval(seq, &mode, &begin, &end);
        pfGetSeqDuration(seq, &speed, &reps);
        ksFastThing::put32(b, static_cast<uint32_t>(nChildren));
        ksFastThing::put32(b, static_cast<uint32_t>(pfGetSeqMode(seq)));
        ksFastThing::put32(b, static_cast<uint32_t>(mode));
        ksFastThing::put32(b, static_cast<uint32_t>(begin));
        ksFastThing::put32(b, static_cast<uint32_t>(end));
        ksFastThing::putF(b, speed);
        ksFastThing::put32(b, static_cast<uint32_t>(reps));
        ksFastThing::put32(b, 1);
        for (int i = 0; i < nChildren; i++)
            ksFastThing::putD(b, pfGetSeqTime(seq, i));
        break;
    }
    default:
        break;
    }
}

// The contents counter that each group kind increments. Codes outside the seven group kinds map to
// the unused counter.
int counterOf(int type)
{
    switch (type) {
    case KSFAST_PFGROUP: return KSFAST_C_GROUPS;
    case KSFAST_PFDCS: return KSFAST_C_DCS;
    case KSFAST_PFSCS: return KSFAST_C_SCS;
    case KSFAST_PFLAYER: return KSFAST_C_LAYERS;
    case KSFAST_PFSWITCH: return KSFAST_C_SWITCHES;
    case KSFAST_PFLOD: return KSFAST_C_LODS;
    case KSFAST_PFSEQUENCE: return KSFAST_C_SEQUENCES;
    default: return KSFAST_C_UNUSED;
    }
}

bool isGroupKind(int type)
{
    return type == KSFAST_PFGROUP || type == KSFAST_PFDCS || type == KSFAST_PFSCS || type == KSFAST_PFLAYER ||
           type == KSFAST_PFSWITCH || type == KSFAST_PFLOD || type == KSFAST_PFSEQUENCE;
}
} // namespace

// Null children are skipped. A child with no record code is skipped with a warning. A child whose
// code is neither a group kind, geode, billboard nor light point is dropped without a message.
std::vector<pfNode *> ksFastGroup::writableChildren(pfGroup *group)
{
    std::vector<pfNode *> kept;
    const int n = pfGetNumChildren(group);
    for (int i = 0; i < n; i++) {
        pfNode *c = pfGetChild(group, i);
        if (!c)
            continue;
        const int code = ksFast::pfToFastType(pfGetType(c));
        if (code < 0) {
            pfType *t = pfGetType(c);
            ksNotify(KS_NFY_WARN, 0, "Can't write node of type %d:%s", t ? t->index : -1, t ? t->getName() : "");
            continue;
        }
        if (isGroupKind(code) || code == KSFAST_PFGEODE || code == KSFAST_PFBILLBOARD || code == KSFAST_PFLIGHTPOINT)
            kept.push_back(c);
    }
    return kept;
}

// The count is the number of kept children. Writing stops at the first child that fails.
int ksFastGroup::childWrite(ksFast *f, const std::vector<pfNode *> &children)
{
    put32(f->out->s2, static_cast<uint32_t>(children.size()));
    for (size_t i = 0; i < children.size(); i++) {
        if (ksFastWriteNode(f, children[i]) != 0) {
            f->printFileError("writing GROUP child", static_cast<int>(i));
            return -1;
        }
    }
    return 0;
}

// The kept children are counted first because a plain group writes that count before its name and
// again before its children, and the reader requires the two to match. Other group kinds write it
// only before the children. Groups are not shared: each write makes a fresh record.
int ksFastGroup::Write(ksFast *f, pfGroup *group, int type)
{
    const std::vector<pfNode *> kids = writableChildren(group);
    const int n = static_cast<int>(kids.size());
    writeDirSeekLoc(f, static_cast<ksFastType>(type));
    f->contents[counterOf(type)]++;
    if (type == KSFAST_PFGROUP)
        put32(f->out->s2, static_cast<uint32_t>(n));
    writeNodeName(f, pfGetNodeName(group));
    writeBSphere(f, group);
    writeGroupFields(f, group, type, n);
    return childWrite(f, kids);
}

// The bound on n comes from the directory: a count larger than the entries left cannot be real and
// fails before any child is read.
int ksFastGroup::childRead(ksFast *f, pfGroup *group, int n)
{
    // Every child takes at least one directory entry.
    if (n < 0 || static_cast<uint32_t>(n) > f->in->entriesLeft())
        return f->readFailure("GROUP child count");
    for (int i = 0; i < n; i++) {
        // Each child's reader is chosen by the type of the next directory entry.
        const int32_t type = f->in->peekType();
        pfNode *child = ksFastReadNode(f, type);
        if (!child) {
            f->printFileError("reading GROUP child", i);
            return -1;
        }
        pfAddChild(group, child);
    }
    return 0;
}

pfNode *ksFastGroup::Read(ksFast *f, int type)
{
    ksFastIn *in = f->in;
    ksFastCDir entry;
    if (readDirSeekLoc(f, entry, static_cast<ksFastType>(type)) != 0) {
        f->printFileError(type == KSFAST_PFGROUP ? "in GROUP" : "in group kind", type);
        return nullptr;
    }
    // n1 stays −1 for group kinds other than a plain group, which have no leading count.
    int32_t n1 = -1;
    if (type == KSFAST_PFGROUP && !in->get32(n1)) {
        f->readFailure("GROUP");
        return nullptr;
    }
    std::string name;
    bool hasName = false;
    _pfSphere sph;
    // Both helpers report their own failure.
    if (readNodeName(f, &name, &hasName) != 0 || readBSphere(f, &sph) != 0)
        return nullptr;

    pfGroup *group = nullptr;
    int value = 0;
    // These values are declared outside the switch so the switch's value can be applied after its
    // children are added.
    std::vector<float> ranges;
    pfVec3 centre(0.0f, 0.0f, 0.0f);
    std::vector<double> times;
    int32_t seq[5] = {0, 0, 0, 0, 0};
    int32_t reps = 0;
    float speed = 0.0f;
    switch (type) {
    case KSFAST_PFDCS:
    case KSFAST_PFSCS: {
        float v[16];
        if (!in->getFloats(v, 16)) {
            f->readFailure(type == KSFAST_PFDCS ? "DCS" : "SCS");
            return nullptr;
        }
        pfMatrix m;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                m.mat[r][c] = v[r * 4 + c];
        // A DCS gets its matrix after creation, while an SCS takes its matrix when it is made.
        if (type == KSFAST_PFDCS) {
            pfDCS *dcs = pfNewDCS();
            pfDCSMat(dcs, m);
            group = dcs;
        } else {
            group = pfNewSCS(m);
        }
        break;
    }
    case KSFAST_PFLAYER:
    case KSFAST_PFSWITCH:
        // A layer and a switch each store one word: the layer mode or the switch value.
        if (!in->get32(value)) {
            f->readFailure(type == KSFAST_PFLAYER ? "LAYER" : "SWITCH");
            return nullptr;
        }
        if (type == KSFAST_PFLAYER) {
            pfLayer *layer = pfNewLayer();
            pfLayerMode(layer, value);
            group = layer;
        } else {
            // The switch value is kept in value and applied only at the end, after childRead.
            group = pfNewSwitch();
        }
        break;
    case KSFAST_PFLOD: {
        float c[3];
        int32_t r = 0;
        // take checks room for r floats before ranges is resized. A huge or negative count fails
        // before any allocation, which is why getFloats below needs no check of its own.
        if (!in->getFloats(c, 3) || !in->get32(r) || r < 0 || !in->take(static_cast<size_t>(r) * 4)) {
            f->readFailure("LOD");
            return nullptr;
        }
        ranges.resize(static_cast<size_t>(r));
        in->getFloats(ranges.data(), r);
        centre.set(c[0], c[1], c[2]);
        pfLOD *lod = pfNewLOD();
        for (int i = 0; i < r; i++)
            pfLODRange(lod, i, ranges[static_cast<size_t>(i)]);
        pfLODCenter(lod, centre);
        group = lod;
        break;
    }
    case KSFAST_PFSEQUENCE: {
        int32_t frames = 0, flag = 0;
        // The frame count must not be negative. seq[0] is the sequence mode, and seq[1] to seq[3]
        // are the interval mode, begin and end.
        bool ok = in->get32(frames) && frames >= 0;
        for (int i = 0; ok && i < 4; i++)
            ok = in->get32(seq[i]);
        ok = ok && in->getF(speed) && in->get32(reps) && in->get32(flag);
        if (ok && flag == 1) {
            // Times are present only when the flag is 1, and room for all eight-byte times is
            // checked before any is read.
            ok = in->take(static_cast<size_t>(frames) * 8);
            for (int i = 0; ok && i < frames; i++) {
                double t = 0.0;
                in->getD(t);
                times.push_back(t);
            }
        }
        if (!ok) {
            f->readFailure("SEQUENCE");
            return nullptr;
        }
        pfSequence *s = pfNewSeq();
        for (size_t i = 0; i < times.size(); i++)
            pfSeqTime(s, static_cast<int>(i), times[i]);
        // The interval, duration and mode are applied after the frame times, from the words read
        // above.
        pfSeqInterval(s, seq[1], seq[2], seq[3]);
        pfSeqDuration(s, speed, reps);
        pfSeqMode(s, seq[0]);
        group = s;
        break;
    }
    default:
        // A plain group.
        group = pfNewGroup();
        break;
    }
    // The name and sphere go onto the node before its children are read.
    makePf(group, name, hasName, sph);
    int32_t n = 0;
    // For a plain group, the second count must equal the first. On any failure the node made so
    // far is deleted.
    if (!in->get32(n) || (type == KSFAST_PFGROUP && n != n1)) {
        f->readFailure("GROUP child count");
        pfDelete(group);
        return nullptr;
    }
    if (childRead(f, group, n) != 0) {
        pfDelete(group);
        return nullptr;
    }
    // For a switch, the value read earlier is applied here, after childRead has added the
    // children.
    if (type == KSFAST_PFSWITCH)
        pfSwitchVal(static_cast<pfSwitch *>(group), value);
    return group;
}

// ------------------------------------------------------------ object

int ksFastObject::Write(ksFast *f, pfNode *root)
{
    // The OBJECT entry points at the current end of section 2 but appends no data of its own. The
    // root's record follows as the next directory entry.
    writeDirSeekLoc(f, KSFAST_OBJECT);
    f->contents[KSFAST_C_OBJECTS]++;
    const int code = ksFast::pfToFastType(pfGetType(root));
    int r;
    // A root that is a group, either with the group code or with no record code of its own, is
    // written as a plain group. Fields of a group type without a code are not kept.
    if (pfIsOfType(root, pfGetGroupClassType()) && (code == KSFAST_PFGROUP || code < 0)) {
        r = ksFastGroup::Write(f, static_cast<pfGroup *>(root), KSFAST_PFGROUP);
    } else if (code == KSFAST_PFGEODE) {
        r = ksFastGeode::Write(f, static_cast<pfGeode *>(root), KSFAST_PFGEODE);
    } else if (code >= 0) {
        // A root of another kind keeps its own record under an unnamed
        // group, so its fields survive.
        f->contents[KSFAST_C_GROUPS]++;
        // The wrapper follows the plain-group layout that ksFastGroup::Read expects. It has a
        // count of 1, no name and the root's sphere, then the count 1 again and the root's own
        // record.
        putDir(f->out->dir, KSFAST_PFGROUP, static_cast<uint32_t>(f->out->s2.size()));
        put32(f->out->s2, 1);
        ksFastNode::writeNodeName(f, nullptr);
        ksFastNode::writeBSphere(f, root);
        put32(f->out->s2, 1);
        r = ksFastWriteNode(f, root);
    } else {
        pfType *t = pfGetType(root);
        ksNotify(KS_NFY_WARN, 0, "Can't write node of type %d:%s", t ? t->index : -1, t ? t->getName() : "");
        r = -1;
    }
    if (r != 0)
        f->printFileError("writing OBJECT", -1);
    return r;
}

pfNode *ksFastObject::Read(ksFast *f)
{
    ksFastCDir entry;
    if (readDirSeekLoc(f, entry, KSFAST_OBJECT) != 0) {
        f->printFileError("in OBJECT", -1);
        return nullptr;
    }
    // The root must be a plain group. A geode is still read, after the warning; any other type
    // warns and gives null.
    const int32_t type = f->in->peekType();
    pfNode *root = nullptr;
    if (type == KSFAST_PFGROUP) {
        root = ksFastGroup::Read(f, KSFAST_PFGROUP);
    } else {
        ksNotify(KS_NFY_WARN, 0, "found %d in directory, expected KSFAST_PFGROUP:%d", type, KSFAST_PFGROUP);
        if (type == KSFAST_PFGEODE)
            root = ksFastGeode::Read(f, KSFAST_PFGEODE);
    }
    if (!root)
        f->printFileError("in OBJECT", -1);
    return root;
}

// ------------------------------------------------ any node by its code

int ksFastWriteNode(ksFast *f, pfNode *node)
{
    // A code with no record class returns −1 without a message; callers report the failure.
    const int code = ksFast::pfToFastType(pfGetType(node));
    if (isGroupKind(code))
        return ksFastGroup::Write(f, static_cast<pfGroup *>(node), code);
    if (code == KSFAST_PFGEODE || code == KSFAST_PFBILLBOARD)
        return ksFastGeode::Write(f, static_cast<pfGeode *>(node), code);
    if (code == KSFAST_PFLIGHTPOINT)
        return ksFastLightPoint::Write(f, node);
    return -1;
}

pfNode *ksFastReadNode(ksFast *f, int type)
{
    if (isGroupKind(type))
        return ksFastGroup::Read(f, type);
    if (type == KSFAST_PFGEODE || type == KSFAST_PFBILLBOARD)
        return ksFastGeode::Read(f, type);
    if (type == KSFAST_PFLIGHTPOINT)
        return ksFastLightPoint::Read(f);
    // A geoset record can appear only inside a geode, so finding one here gets a warning of its
    // own.
    if (type == KSFAST_PFGEOSET)
        ksNotify(KS_NFY_WARN, 0, "GEOSET without GEODE found");
    else
        ksNotify(KS_NFY_WARN, 0, "Can't read node of type %d", type);
    return nullptr;
}

// ------------------------------------------------- geodes, billboards

int ksFastGeode::Write(ksFast *f, pfGeode *geode, int type)
{
    ksFastCDir shared;
    if (isWritten(f, geode, &shared)) {
        putDir(f->out->dir, shared.type, shared.location);
        return 0;
    }
    markWritten(f, geode, static_cast<ksFastType>(type), static_cast<uint32_t>(f->out->s2.size()));
    writeDirSeekLoc(f, static_cast<ksFastType>(type));
    f->contents[type == KSFAST_PFBILLBOARD ? KSFAST_C_BILLBOARDS : KSFAST_C_GEODES]++;

    // Only geosets that pass writable are kept. index keeps their positions in the geode, so
    // billboard positions match the kept geosets. For example, if geosets 0 and 2 are kept,
    // positions 0 and 2 are written.
    std::vector<pfGeoSet *> gsets;
    std::vector<int> index; // the toolkit index of each geoset kept
    const int total = pfGetNumGSets(geode);
    for (int i = 0; i < total; i++) {
        pfGeoSet *g = pfGetGSet(geode, i);
        if (g && ksFastGSet::writable(g)) {
            gsets.push_back(g);
            index.push_back(i);
        }
    }
    // The geoset count is written before the name and again before the geosets, and the reader
    // requires the two to match.
    const uint32_t g = static_cast<uint32_t>(gsets.size());
    std::vector<uint8_t> &b = f->out->s2;
    put32(b, g);
    writeNodeName(f, pfGetNodeName(geode));
    writeBSphere(f, geode);
    // A billboard adds its rotation mode, a flag of 1, and three position floats per kept geoset.
    if (type == KSFAST_PFBILLBOARD) {
        pfBillboard *bb = static_cast<pfBillboard *>(static_cast<pfNode *>(geode));
        put32(b, static_cast<uint32_t>(pfGetBboardMode(bb, PFBB_ROT)));
        put32(b, 1);
        for (int i : index) {
            pfVec3 pos(0.0f, 0.0f, 0.0f);
            pfGetBboardPos(bb, i, pos);
            for (int k = 0; k < 3; k++)
                putF(b, pos[k]);
        }
    }
    put32(b, g);
    for (size_t i = 0; i < gsets.size(); i++) {
        if (ksFastGSet::Write(f, gsets[i]) != 0) {
            f->printFileError("writing GEODE child", static_cast<int>(i));
            return -1;
        }
    }
    return 0;
}

pfNode *ksFastGeode::Read(ksFast *f, int type)
{
    ksFastIn *in = f->in;
    ksFastCDir entry;
    // Saved so that a geode already read can return with the caller's cursor and limit put back.
    const size_t cursor = in->cursor, limit = in->limit;
    if (readDirSeekLoc(f, entry, static_cast<ksFastType>(type)) != 0) {
        f->printFileError(type == KSFAST_PFBILLBOARD ? "in BILLBOARD" : "in GEODE", -1);
        return nullptr;
    }
    if (void *shared = isRead(f, entry)) {
        in->cursor = cursor;
        in->limit = limit;
        return static_cast<pfNode *>(shared);
    }
    int32_t g = 0, g2 = 0, mode = 0, flag = 0;
    std::string name;
    bool hasName = false;
    _pfSphere sph;
    if (!in->get32(g) || g < 0) {
        f->readFailure("GEODE");
        return nullptr;
    }
    if (readNodeName(f, &name, &hasName) != 0 || readBSphere(f, &sph) != 0)
        return nullptr;
    std::vector<float> pos;
    if (type == KSFAST_PFBILLBOARD) {
        // With the flag at 1, room for three floats per geoset is checked before the array is
        // sized.
        if (!in->get32(mode) || !in->get32(flag) || (flag == 1 && !in->take(static_cast<size_t>(g) * 12))) {
            f->readFailure("BILLBOARD");
            return nullptr;
        }
        if (flag == 1) {
            pos.resize(static_cast<size_t>(g) * 3);
            in->getFloats(pos.data(), g * 3);
        }
    }
    // Every geoset takes a directory entry.
    if (!in->get32(g2) || g2 != g || static_cast<uint32_t>(g) > in->entriesLeft()) {
        f->readFailure("GEODE geoset count");
        return nullptr;
    }
    // The node is made only after every header check has passed. A failing geoset deletes it.
    pfGeode *geode = type == KSFAST_PFBILLBOARD ? pfNewBboard() : pfNewGeode();
    for (int i = 0; i < g; i++) {
        pfGeoSet *gs = ksFastGSet::Read(f);
        if (!gs) {
            f->printFileError("reading GEODE child", i);
            pfDelete(geode);
            return nullptr;
        }
        pfAddGSet(geode, gs);
    }
    // Positions are applied by each geoset's order in the read geode. With a flag other than 1,
    // pos stays empty and no position is set.
    if (type == KSFAST_PFBILLBOARD) {
        pfBillboard *bb = static_cast<pfBillboard *>(static_cast<pfNode *>(geode));
        for (size_t i = 0; i * 3 < pos.size(); i++)
            pfBboardPos(bb, static_cast<int>(i), pfVec3(pos[i * 3], pos[i * 3 + 1], pos[i * 3 + 2]));
        pfBboardMode(bb, PFBB_ROT, mode);
    }
    // Marking after the geosets are added means a later entry for this record gets the complete
    // node.
    makePf(geode, name, hasName, sph);
    markRead(f, entry, geode);
    return geode;
}

// ------------------------------------------------------ light points

int ksFastLightPoint::Write(ksFast *f, pfNode *node)
{
    // Light points are not shared. Each write makes a fresh record.
    pfLightPoint *lp = static_cast<pfLightPoint *>(node);
    writeDirSeekLoc(f, KSFAST_PFLIGHTPOINT);
    f->contents[KSFAST_C_LIGHTPOINTS]++;
    std::vector<uint8_t> &b = f->out->s2;
    writeNodeName(f, pfGetNodeName(lp));
    writeBSphere(f, lp);
    // The layout is the point count and size, then a flag of 1 with RGBA per point, then a flag of
    // 1 with xyz per point. Rotation, shape and fog scale close the record.
    const int p = pfGetNumLPoints(lp);
    put32(b, static_cast<uint32_t>(p));
    putF(b, pfGetLPointSize(lp));
    put32(b, 1);
    for (int i = 0; i < p; i++) {
        pfVec4 c(0.0f, 0.0f, 0.0f, 0.0f);
        pfGetLPointColor(lp, i, c);
        for (int k = 0; k < 4; k++)
            putF(b, c[k]);
    }
    put32(b, 1);
    for (int i = 0; i < p; i++) {
        pfVec3 v(0.0f, 0.0f, 0.0f);
        pfGetLPointPos(lp, i, v);
        for (int k = 0; k < 3; k++)
            putF(b, v[k]);
    }
    float az = 0, el = 0, roll = 0, h = 0, v = 0, fall = 0, on = 0, op = 0;
    int kind = 0;
    pfGetLPointRot(lp, &az, &el, &roll);
    pfGetLPointShape(lp, &kind, &h, &v, &fall);
    pfGetLPointFogScale(lp, &on, &op);
    putF(b, az);
    putF(b, el);
    putF(b, roll);
    put32(b, static_cast<uint32_t>(kind));
    putF(b, h);
    putF(b, v);
    putF(b, fall);
    putF(b, on);
    putF(b, op);
    return 0;
}

pfNode *ksFastLightPoint::Read(ksFast *f)
{
    ksFastIn *in = f->in;
    ksFastCDir entry;
    if (readDirSeekLoc(f, entry, KSFAST_PFLIGHTPOINT) != 0) {
        f->printFileError("in LIGHTPOINT", -1);
        return nullptr;
    }
    std::string name;
    bool hasName = false;
    _pfSphere sph;
    if (readNodeName(f, &name, &hasName) != 0 || readBSphere(f, &sph) != 0)
        return nullptr;
    int32_t p = 0, cflag = 0, pflag = 0, kind = 0;
    float size = 0.0f, rest[8];
    std::vector<float> colours, positions;
    // Points without stored arrays still cost a node each: bounded.
    bool ok = in->get32(p) && p >= 1 && p <= (1 << 16) && in->getF(size) && in->get32(cflag);
    // Room for four floats per point is checked before the colour array is sized.
    if (ok && cflag == 1) {
        ok = in->take(static_cast<size_t>(p) * 16);
        if (ok) {
            colours.resize(static_cast<size_t>(p) * 4);
            in->getFloats(colours.data(), p * 4);
        }
    }
    ok = ok && in->get32(pflag);
    // Room for three floats per point is checked before the position array is sized.
    if (ok && pflag == 1) {
        ok = in->take(static_cast<size_t>(p) * 12);
        if (ok) {
            positions.resize(static_cast<size_t>(p) * 3);
            in->getFloats(positions.data(), p * 3);
        }
    }
    // rest[0..2] is the rotation, kind is the shape kind, rest[3..5] are the shape's three floats,
    // and rest[6..7] the fog scale. This is the same order Write used.
    ok = ok && in->getFloats(rest, 3) && in->get32(kind) && in->getFloats(rest + 3, 5);
    if (!ok) {
        f->readFailure("LIGHTPOINT");
        return nullptr;
    }
    // The node is made only after the whole record has been read.
    pfLightPoint *lp = pfNewLPoint(p);
    if (!lp) {
        f->readFailure("LIGHTPOINT");
        return nullptr;
    }
    pfLPointRot(lp, rest[0], rest[1], rest[2]);
    pfLPointShape(lp, kind, rest[3], rest[4], rest[5]);
    pfLPointSize(lp, size);
    // A missing array leaves its points at zero.
    for (int i = 0; i < p; i++) {
        const size_t k = static_cast<size_t>(i);
        // Points with no stored array get zero positions or zero colours.
        pfLPointPos(lp, i, positions.empty() ? pfVec3(0, 0, 0)
                                             : pfVec3(positions[k * 3], positions[k * 3 + 1], positions[k * 3 + 2]));
        pfLPointColor(lp, i, colours.empty() ? pfVec4(0, 0, 0, 0)
                                             : pfVec4(colours[k * 4], colours[k * 4 + 1], colours[k * 4 + 2],
                                                      colours[k * 4 + 3]));
    }
    pfLPointFogScale(lp, rest[6], rest[7]);
    // The name and sphere are applied last, after all light point fields are set.
    makePf(lp, name, hasName, sph);
    return lp;
}
