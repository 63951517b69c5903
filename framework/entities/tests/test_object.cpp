#include <gtest/gtest.h>

#include "objtest.h"
#include "ksdbm.h"
#include "scene.h"
#include "fuzzarena.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace objtest;
using kerntest::captureStdout;
using kerntest::occurrences;

namespace {

pfNode *plainModel(const char *)
{
    return N(group({tri()}));
}

// A named geode under unnamed groups.
pfNode *namedGeodeModel(const char *)
{
    return N(group({group({tri("hull")}), tri()}));
}

// A named DCS over a named geode.
pfNode *turretModel(const char *)
{
    pfDCS *d = pfNewDCS();
    pfNodeName(d, "turret");
    pfAddChild(d, tri("gun"));
    return N(group({tri("hull"), d}));
}

// A named geode under an SCS translating by (0, 0, 5).
pfNode *liftedModel(const char *)
{
    pfMatrix m;
    m.makeTrans(0, 0, 5);
    pfSCS *s = pfNewSCS(m);
    pfAddChild(s, tri("top"));
    return N(group({s}));
}

std::vector<float> mat(const pfMatrix &m)
{
    return std::vector<float>(&m[0][0], &m[0][0] + 16);
}

TEST(Object, DynamicCloneAwayFromTheIdentity)
{
    ksDataSet *ds = dataSetOf("dyn.model", plainModel);
    ksObject *o = objectOf(ds, "dyn", KSOBJ_DYNAMIC);
    o->posValue().set(10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    o->setProp(KSOBJ_SCALE, 2.0f);
    ASSERT_EQ(o->make(KSOBJ_CLONE), 0);
    pfNode *root = o->getPf();
    ASSERT_EQ(_ksPf2KsType(root), KSPART_DCS);
    pfNode *scs = pfGetChild(root, 0);
    ASSERT_EQ(_ksPf2KsType(scs), KSPART_SCS);
    pfMatrix m;
    pfGetSCSMat(scs, m);
    EXPECT_EQ(m[3][0], 10.0f);
    EXPECT_EQ(m[0][0], 2.0f);
    EXPECT_EQ(pfGetNumChildren(scs), 1);
    ksPosition off;
    o->getOffset(&off);
    float x, y, z;
    off.get(&x, &y, &z);
    EXPECT_EQ(x, 10.0f);
    o->getPos(&x, &y, &z);
    EXPECT_EQ(x + y + z, 0.0f);

    pfMatrix before;
    pfGetSCSMat(scs, before);
    o->setPos(0.0f, 5.0f, 0.0f);
    pfMatrix dcs, after;
    pfGetDCSMat(root, dcs);
    pfGetSCSMat(scs, after);
    EXPECT_EQ(dcs[3][1], 5.0f);
    EXPECT_EQ(mat(after), mat(before));

    // Unmade and made again, the object stands where it stood.
    o->unmake();
    ASSERT_EQ(o->make(KSOBJ_CLONE), 0);
    ksPosition w;
    o->getWCSPos(&w);
    w.get(&x, &y, &z);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 5.0f);
    ksDelete(o);
    flushDeletes();
}

TEST(Object, StaticAtTheIdentityIsTheTreeItself)
{
    ksDataSet *ds = dataSetOf("static.model", plainModel);
    ksObject *o = objectOf(ds, "stat");
    ASSERT_EQ(o->make(KSOBJ_COPY), 0);
    EXPECT_EQ(_ksPf2KsType(o->getPf()), KSPART_GROUP);
    std::string out = captureStdout([&] { o->setPos(1.0f, 2.0f, 3.0f); });
    EXPECT_EQ(occurrences(out, "ksPos: can't position \"stat\" (static)"), 1) << out;
    // A copy has its own arrays; the deletion after seven passes frees
    // them once (the sanitizer watches).
    ksDelete(o);
    flushDeletes();
}

TEST(Object, UsedDataSetsCannotBeClonedOrCopied)
{
    ksDataSet *ds = dataSetOf("used.model", plainModel);
    ksObject *user = objectOf(ds, "user");
    ksObject *cloner = objectOf(ds, "cloner");
    ASSERT_EQ(user->make(KSOBJ_USE), 0);
    EXPECT_EQ(user->getPf(), ds->getPf());
    std::string out = captureStdout([&] { EXPECT_EQ(cloner->make(KSOBJ_CLONE), -1); });
    EXPECT_EQ(occurrences(out, "ksMakeObj: Cannot clone a used dataset"), 1) << out;
    EXPECT_EQ(cloner->getProp(KSOBJ_MADE), 0.0f);
    ksDelete(cloner);
    ksDelete(user);
    flushDeletes();
}

TEST(Object, TwoClonesUnmakeKeepsTheDataSetForTheOther)
{
    ksDataSet *ds = dataSetOf("shared.model", plainModel);
    ksObject *a = objectOf(ds, "a"), *b = objectOf(ds, "b");
    ASSERT_EQ(a->make(KSOBJ_CLONE), 0);
    ASSERT_EQ(b->make(KSOBJ_CLONE), 0);
    a->unmake();
    EXPECT_EQ(ds->getProp(KSDS_LOADED), 1.0f);
    EXPECT_EQ(a->make(KSOBJ_CLONE), 0);
    ksDelete(a);
    ksDelete(b);
    flushDeletes();
}

// The volume an object makes for itself goes with it (each received
// entity's copy left its volume behind); one it was given stays.
TEST(Object, ItsOwnVolumeGoesWithIt)
{
    ksDataSet *ds = dataSetOf("volume.model", plainModel);
    const int before = ksVolume::getNum();
    ksObject *a = objectOf(ds, "own");
    ASSERT_EQ(a->make(KSOBJ_CLONE), 0);
    ksObject *copy = ksNewObjCopy(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getVol(), a->getVol());
    EXPECT_EQ(ksVolume::getNum(), before + 2);
    ksDelete(copy);
    EXPECT_EQ(ksVolume::getNum(), before + 1);

    ksVolume *given = new ksVolume(nullptr);
    a->setVol(given);
    ksDelete(a);
    flushDeletes();
    EXPECT_EQ(ksVolume::getNum(), before + 1) << "the given volume stays";
    bool listed = false;
    for (int i = 0; i < ksVolume::getNum(); i++)
        listed = listed || ksVolume::get(i) == given;
    EXPECT_TRUE(listed);
    delete given;
}

// The own volume is made when first asked for, with the bound the object
// had when made (or last updated), not the one it has when asked: a
// dynamic object's tree carries its place. An object never asked makes
// none (every received entity's copy).
TEST(Object, ItsOwnVolumeIsMadeWhenAskedWithTheMadeBound)
{
    ksDataSet *ds = dataSetOf("lazyvol.model", plainModel);
    const int before = ksVolume::getNum();
    ksObject *a = objectOf(ds, "lazyvol", KSOBJ_DYNAMIC);
    a->posValue().set(100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(a->make(KSOBJ_CLONE), 0);
    ksObject *copy = ksNewObjCopy(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ksVolume::getNum(), before) << "volumes made before anyone asked";

    _pfSphere made;
    pfGetNodeBSphere(copy->getPf(), &made);
    copy->setPos(0.0f, 5000.0f, 0.0f);
    ksVolume *v = ksGetObjVol(copy);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(ksVolume::getNum(), before + 1);
    EXPECT_EQ(ksGetObjVol(copy), v) << "made once";
    EXPECT_EQ(v->getType(), KSVOL_SPHERE);
    s_ksSphere got;
    ASSERT_EQ(v->getSphere(&got), 0);
    EXPECT_FLOAT_EQ(got.center[0], made.center[0]);
    EXPECT_FLOAT_EQ(got.center[1], made.center[1]);
    EXPECT_FLOAT_EQ(got.center[2], made.center[2]);
    EXPECT_FLOAT_EQ(got.radius, made.radius);

    ASSERT_NE(ksGetObjVol(a), nullptr);
    EXPECT_EQ(ksVolume::getNum(), before + 2);
    ksDelete(copy);
    ksDelete(a);
    flushDeletes();
    EXPECT_EQ(ksVolume::getNum(), before);
}

// A copy's cloned named nodes carry owner lists as user data: a copy that
// comes and goes gives the arena back all it took.
TEST(Object, CopiesLeaveNothingInTheArena)
{
    ksObject *a = objectOf(dataSetOf("owners.model", turretModel), "owners");
    ASSERT_EQ(a->make(KSOBJ_CLONE), 0);
    size_t bytes = 0;
    ASSERT_TRUE(pfFuzzArenaInUse(&bytes)) << "the test needs the shared arena";
    const size_t leak = pfFuzzArenaLeak([&] {
        for (int i = 0; i < 20; i++) {
            ksObject *copy = ksNewObjCopy(a);
            ASSERT_NE(copy, nullptr);
            ASSERT_GT(copy->getNumPart(), 3);
            ksDelete(copy);
        }
        flushDeletes();
    });
    EXPECT_EQ(leak, 0u);
    ksDelete(a);
    flushDeletes();
}

// A sequence "prop" over two named geodes, a switch "gear" over one, a
// DCS "rudder" over one and an unnamed geode beside them.
pfNode *planeModel(const char *)
{
    pfSequence *s = pfNewSeq();
    pfNodeName(s, "prop");
    pfAddChild(s, tri("blade1"));
    pfAddChild(s, tri("blade2"));
    pfSwitch *sw = pfNewSwitch();
    pfNodeName(sw, "gear");
    pfAddChild(sw, tri("wheel"));
    pfDCS *d = pfNewDCS();
    pfNodeName(d, "rudder");
    pfAddChild(d, tri("fin"));
    return N(group({s, sw, group({d, tri()}, "tail"), tri()}));
}

// Objects made from a model that stays loaded (the game's copies of its
// aircraft, balloons and targets: a new object on the template's data set,
// made whole or cloned, static or dynamic) and deleted again give the arena
// back all they took once their trees' deferred deletion has run.
TEST(Object, ObjectsMadeAndDeletedLeaveNothingInTheArena)
{
    ksDataSet *ds = dataSetOf("plane.model", planeModel);
    ksObject *templ = objectOf(ds, "plane", KSOBJ_DYNAMIC);
    ASSERT_EQ(templ->make(KSOBJ_CLONE), 0);
    size_t bytes = 0;
    ASSERT_TRUE(pfFuzzArenaInUse(&bytes)) << "the test needs the shared arena";
    // The game flattens and cleans its copies (optimisations 1 and 2).
    const struct {
        int conversion, cs, optim;
    } cases[] = {{KSOBJ_COPY, KSOBJ_DYNAMIC, 0}, {KSOBJ_COPY, KSOBJ_STATIC, 0}, {KSOBJ_CLONE, KSOBJ_DYNAMIC, 0},
                 {KSOBJ_CLONE, KSOBJ_STATIC, 0}, {KSOBJ_COPY, KSOBJ_DYNAMIC, 3}, {KSOBJ_CLONE, KSOBJ_DYNAMIC, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "conversion " << c.conversion << ", cs " << c.cs << ", optim " << c.optim);
        const size_t leak = pfFuzzArenaLeak([&] {
            for (int i = 0; i < 10; i++) {
                ksObject *o = objectOf(ds, "plane copy", c.cs);
                o->setProp(KSOBJ_OPTIM, c.optim);
                ASSERT_EQ(o->make(c.conversion), 0);
                ASSERT_GE(o->getNumPart(), 6);
                ksDelete(o);
            }
            flushDeletes();
        });
        EXPECT_EQ(leak, 0u);
    }
    ksDelete(templ);
    flushDeletes();
}

// A switch "damage" over two named geodes, a DCS "turret" over one and a
// plain group "body" over one.
pfNode *crewModel(const char *)
{
    pfSwitch *sw = pfNewSwitch();
    pfNodeName(sw, "damage");
    pfAddChild(sw, tri("intact"));
    pfAddChild(sw, tri("wreck"));
    pfDCS *d = pfNewDCS();
    pfNodeName(d, "turret");
    pfAddChild(d, tri("gun"));
    return N(group({sw, d, group({tri("hull")}, "body")}));
}

// What a received entity's copy holds of its own is what it changes: its
// place, its switches and its moving parts. The geometry and its state are
// the template's.
TEST(Object, CopiesShareGeometryAndKeepTheirOwnState)
{
    ksObject *templ = objectOf(dataSetOf("crew.model", crewModel), "crew", KSOBJ_DYNAMIC);
    ASSERT_EQ(templ->make(KSOBJ_CLONE), 0);
    ksObject *a = ksNewObjCopy(templ), *b = ksNewObjCopy(templ);
    ASSERT_TRUE(a && b);
    for (const char *name : {"intact", "wreck", "gun", "hull"}) {
        SCOPED_TRACE(name);
        pfNode *shared = ksFindPart(templ, name, nullptr)->getPf();
        for (ksObject *copy : {a, b}) {
            pfNode *geode = ksFindPart(copy, name, nullptr)->getPf();
            EXPECT_EQ(geode, shared);
            EXPECT_EQ(pfGetGSet(geode, 0), pfGetGSet(shared, 0));
            EXPECT_EQ(pfGetGSetGState(pfGetGSet(geode, 0)), pfGetGSetGState(pfGetGSet(shared, 0)));
        }
    }
    // A plain group holds nothing a copy could change: shared too, each
    // copy with its own part on it.
    EXPECT_EQ(ksFindPart(a, "body", nullptr)->getPf(), ksFindPart(templ, "body", nullptr)->getPf());
    EXPECT_NE(ksFindPart(a, "body", nullptr), ksFindPart(b, "body", nullptr));
    for (const char *name : {"damage", "turret"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(ksFindPart(a, name, nullptr)->getPf(), ksFindPart(b, name, nullptr)->getPf());
        EXPECT_NE(ksFindPart(a, name, nullptr)->getPf(), ksFindPart(templ, name, nullptr)->getPf());
    }
    EXPECT_NE(a->getPf(), b->getPf());

    a->setPos(1.0f, 2.0f, 3.0f);
    ksFindPart(a, "turret", nullptr)->setPos(0.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    auto switchOf = [](ksObject *o) { return reinterpret_cast<pfSwitch *>(ksFindPart(o, "damage", nullptr)->getPf()); };
    const int shown = pfGetSwitchVal(switchOf(templ));
    ASSERT_NE(shown, 1);
    pfSwitchVal(switchOf(a), 1);
    pfMatrix ma, mb, ta, tb;
    pfGetDCSMat(a->getPf(), ma);
    pfGetDCSMat(b->getPf(), mb);
    EXPECT_EQ(ma[3][0], 1.0f);
    EXPECT_EQ(mb[3][0], 0.0f);
    pfGetDCSMat(ksFindPart(a, "turret", nullptr)->getPf(), ta);
    pfGetDCSMat(ksFindPart(b, "turret", nullptr)->getPf(), tb);
    EXPECT_NE(mat(ta), mat(tb));
    EXPECT_EQ(pfGetSwitchVal(switchOf(a)), 1);
    EXPECT_EQ(pfGetSwitchVal(switchOf(b)), shown);
    EXPECT_EQ(pfGetSwitchVal(switchOf(templ)), shown);

    // A copy that goes leaves the other and the template whole.
    ksDelete(a);
    flushDeletes();
    EXPECT_EQ(pfGetNumGSets(ksFindPart(b, "gun", nullptr)->getPf()), 1);
    EXPECT_EQ(pfGetNumGSets(ksFindPart(templ, "gun", nullptr)->getPf()), 1);
    ksDelete(b);
    ksDelete(templ);
    flushDeletes();
}

// A part holds a single parent or child in place and makes a list for a
// second: the relations read the same either way, in order, through
// removals, in a copy's parts (the template's keep theirs) and in parts
// made by hand.
TEST(Object, PartRelationsOneOrMany)
{
    ksObject *templ = objectOf(dataSetOf("links.model", crewModel), "links", KSOBJ_DYNAMIC);
    ASSERT_EQ(templ->make(KSOBJ_CLONE), 0);
    ksObject *copy = ksNewObjCopy(templ);
    ASSERT_NE(copy, nullptr);
    auto part = [&](const char *name) { return ksFindPart(copy, name, nullptr); };
    ASSERT_EQ(ksGetPartNumChildren(part("damage")), 2);
    EXPECT_EQ(ksGetPartChild(part("damage"), 0), part("intact"));
    EXPECT_EQ(ksGetPartChild(part("damage"), 1), part("wreck"));
    EXPECT_EQ(ksGetPartChild(part("damage"), 2), nullptr);
    ASSERT_EQ(ksGetPartNumChildren(part("turret")), 1);
    EXPECT_EQ(ksGetPartChild(part("turret"), 0), part("gun"));
    ASSERT_EQ(ksGetPartNumParents(part("gun")), 1);
    EXPECT_EQ(ksGetPartParent(part("gun"), 0), part("turret"));
    EXPECT_EQ(ksGetPartParent(part("gun"), 1), nullptr);
    EXPECT_EQ(ksGetPartNumChildren(part("gun")), 0);
    // The other copy's and the template's parts are their own.
    EXPECT_EQ(ksGetPartParent(ksFindPart(templ, "gun", nullptr), 0), ksFindPart(templ, "turret", nullptr));
    ASSERT_EQ(part("damage")->remChild(part("wreck")), 0);
    ASSERT_EQ(ksGetPartNumChildren(part("damage")), 1);
    EXPECT_EQ(ksGetPartChild(part("damage"), 0), part("intact"));
    ASSERT_EQ(part("turret")->remChild(part("gun")), 0);
    EXPECT_EQ(ksGetPartNumChildren(part("turret")), 0);
    EXPECT_EQ(ksGetPartNumChildren(ksFindPart(templ, "turret", nullptr)), 1);

    auto *p = new ksPart(KSPART_GROUP, nullptr, nullptr, 0, 0.0f);
    auto *a = new ksPart(KSPART_GROUP, nullptr, nullptr, 0, 0.0f);
    auto *b = new ksPart(KSPART_GROUP, nullptr, nullptr, 0, 0.0f);
    auto *c = new ksPart(KSPART_GROUP, nullptr, nullptr, 0, 0.0f);
    auto children = [&] {
        std::vector<ksPart *> v;
        for (int i = 0; i < p->getNumChildren(); i++)
            v.push_back(p->getChild(i));
        return v;
    };
    EXPECT_EQ(p->remChild(a), -1);
    EXPECT_EQ(p->addChild(a), 0);
    EXPECT_EQ(p->remChild(b), -3);
    EXPECT_EQ(children(), (std::vector<ksPart *>{a}));
    EXPECT_EQ(p->addChild(b), 0);
    EXPECT_EQ(p->addChild(c), 0);
    EXPECT_EQ(children(), (std::vector<ksPart *>{a, b, c}));
    EXPECT_EQ(p->remChild(a), 0);
    EXPECT_EQ(children(), (std::vector<ksPart *>{b, c}));
    EXPECT_EQ(p->remChild(a), -3);
    EXPECT_EQ(p->remChild(c), 0);
    EXPECT_EQ(p->remChild(b), 0);
    EXPECT_EQ(children(), (std::vector<ksPart *>{}));
    EXPECT_EQ(p->addChild(c), 0);
    EXPECT_EQ(children(), (std::vector<ksPart *>{c}));
    EXPECT_EQ(a->addParent(p), 0);
    EXPECT_EQ(a->getParent(0), p);
    EXPECT_EQ(a->addParent(c), 0);
    EXPECT_EQ(a->getNumParents(), 2);
    EXPECT_EQ(a->getParent(1), c);
    for (ksPart *x : {p, a, b, c})
        ksDelete(x);
    ksDelete(copy);
    ksDelete(templ);
    flushDeletes();
}

TEST(Object, OptimisationsRunOnceAndColourTablesAddTheirs)
{
    ksDataSet *ds = dataSetOf("opt.model", plainModel);
    ksObject *o = objectOf(ds, "opt");
    ksColorTable *t = ksNewCTab();
    t->update();
    o->setColorTable(t);
    o->setProp(KSOBJ_OPTIM, KSOBJ_OPT_FLATTEN);
    kerntest::NotifyLevel level(KS_NFY_INFO);
    std::string out = captureStdout([&] { ASSERT_EQ(o->make(KSOBJ_COPY), 0); });
    EXPECT_EQ(o->getProp(KSOBJ_OPTIM), float(KSOBJ_OPT_FLATTEN | 0x48));
    EXPECT_EQ(o->getDoneFlags(), 0x200u | 0x100u | 0x20u);
    EXPECT_EQ(occurrences(out, "optimize: flattening object"), 1);
    EXPECT_EQ(occurrences(out, "optimize: using color table"), 1);
    out = captureStdout([&] {
        o->setProp(KSOBJ_OPTIM, KSOBJ_OPT_FLATTEN | 0x48);
        o->update();
    });
    EXPECT_EQ(occurrences(out, "optimize:"), 0) << out;
    ksDelete(o);
    ksDelete(t);
    flushDeletes();
}

TEST(Object, PageListFollowsThePagingState)
{
    struct Case {
        int state;
        bool made;
        bool waiting;
    };
    const Case cases[] = {{KSDS_PAGED_IN, true, false},
                          {KSDS_PAGED_OUT, false, false},
                          {KSDS_PAGING_IN, false, true},
                          {KSDS_PAGING_OUT, false, true}};
    // Page requests go to the earth model's queues; the states are moved
    // by hand here.
    ksDbm *model = ksGetNumDbm() ? nullptr : ksNewDbm();
    int n = 0;
    for (const Case &c : cases) {
        std::string name = "paged" + std::to_string(n++);
        ksDataSet *ds = dataSetOf(name, plainModel);
        ds->setProp(KSDS_IN_PLACE, 0);
        ksObject *o = objectOf(ds, name.c_str());
        o->setProp(KSOBJ_IMMEDIATE, 0);
        captureStdout([&] { o->make(KSOBJ_CLONE); });
        EXPECT_EQ(ds->getPageState(), KSDS_PAGING_IN);
        EXPECT_EQ(o->isMade(), 0);
        ds->setPageState(c.state);
        ksObject::updateAll();
        EXPECT_EQ(o->isMade() != 0, c.made) << c.state;
        ds->setPageState(KSDS_PAGED_IN);
        ksObject::updateAll();
        EXPECT_EQ(o->isMade() != 0, c.waiting || c.made) << c.state;
        ksDelete(o);
    }
    // Not immediate, but the data set loads in place: made at once.
    ksDataSet *ds = dataSetOf("inplace.model", plainModel);
    ksObject *o = objectOf(ds, "inplace");
    o->setProp(KSOBJ_IMMEDIATE, 0);
    ds->setProp(KSDS_IN_PLACE, 1);
    EXPECT_EQ(o->make(KSOBJ_CLONE), 0);
    EXPECT_EQ(o->isMade(), 1);
    ksDelete(o);
    // Without a data set: a warning and -1, no crash.
    ksObject *none = ksNewObj();
    captureStdout([&] {
        EXPECT_EQ(none->setProp(KSOBJ_IMMEDIATE, 0), -1);
        EXPECT_EQ(none->make(KSOBJ_CLONE), -1);
        none->printBody();
    });
    ksDelete(none);
    if (model)
        ksDelete(model);
    flushDeletes();
}

TEST(Object, AssignmentMakesItsOwnTree)
{
    ksDataSet *ds = dataSetOf("assign.model", plainModel);
    ksObject *a = objectOf(ds, "a", KSOBJ_DYNAMIC);
    ASSERT_EQ(a->make(KSOBJ_CLONE), 0);
    ksObject *b = ksNewObj();
    *b = *a;
    EXPECT_EQ(b->isMade(), 1);
    EXPECT_NE(b->getPf(), nullptr);
    EXPECT_NE(b->getPf(), a->getPf());
    ksDelete(a);
    ksDelete(b);
    flushDeletes();
}

TEST(Parts, MadeFromNamedNodes)
{
    struct Case {
        ksDataSetBuilder model;
        std::vector<std::string> names;
        std::vector<int> types;
    };
    const Case cases[] = {{namedGeodeModel, {"hull"}, {KSPART_GEODE}},
                          {turretModel, {"hull", "turret", "gun"}, {KSPART_GEODE, KSPART_DCS, KSPART_GEODE}}};
    int n = 0;
    for (const Case &c : cases) {
        std::string name = "parts" + std::to_string(n++);
        ksObject *o = objectOf(dataSetOf(name, c.model), name.c_str());
        ASSERT_EQ(o->make(KSOBJ_CLONE), 0);
        // The root takes the object's name; every named node is a part.
        ASSERT_EQ(o->getNumPart(), static_cast<int>(c.names.size()) + 1);
        for (size_t i = 0; i < c.names.size(); i++) {
            ksPart *p = o->getPart(static_cast<int>(i) + 1);
            EXPECT_EQ(p->getName(), c.names[i]);
            EXPECT_EQ(p->getType(), c.types[i]);
        }
        ksDelete(o);
    }
    flushDeletes();
}

TEST(Parts, PositionsAndMovingDCSParts)
{
    ksObject *o = objectOf(dataSetOf("turret.model", turretModel), "tank");
    ASSERT_EQ(o->make(KSOBJ_CLONE), 0);
    ksPart *turret = o->findPart("turret", nullptr);
    ksPart *gun = o->findPart("gun", nullptr);
    ASSERT_TRUE(turret && gun);
    EXPECT_EQ(gun->getParent(0), turret);
    EXPECT_EQ(gun->hasGeometry(), 1);
    float gb[16];
    gun->getPos(gb);
    turret->setPos(0.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    pfMatrix m;
    pfGetDCSMat(turret->getPf(), m);
    EXPECT_NEAR(m[0][1], 1.0f, 1e-6f);
    float ga[16];
    gun->getPos(ga);
    EXPECT_EQ(std::vector<float>(ga, ga + 16), std::vector<float>(gb, gb + 16));
    // The world position walks the transforms from the root.
    ksPosition w;
    gun->getWCSPos(&w);
    float wm[16];
    w.get(wm);
    EXPECT_NEAR(wm[1], 1.0f, 1e-6f);
    {
        kerntest::NotifyLevel level(KS_NFY_NOTE);
        std::string out = captureStdout([&] { EXPECT_EQ(gun->getProp(KSPART_NUM_LPOINTS), 0.0f); });
        EXPECT_EQ(occurrences(out, "ksGetProp: Part gun not a lightpoint"), 1) << out;
    }
    ksDelete(o);

    ksObject *l = objectOf(dataSetOf("lifted.model", liftedModel), "lifted");
    ASSERT_EQ(l->make(KSOBJ_CLONE), 0);
    ksPart *top = l->findPart("top", nullptr);
    ASSERT_NE(top, nullptr);
    float x, y, z;
    top->getPos(&x, &y, &z);
    EXPECT_EQ(z, 5.0f);
    ksDelete(l);
    flushDeletes();
}

std::vector<std::string> *tempOrder;
void recordTemp(void *part, void *)
{
    tempOrder->push_back(static_cast<ksPart *>(part)->getName());
}

TEST(Parts, TemperatureTypesAndRemoval)
{
    ksObject *o = objectOf(dataSetOf("temp.model", turretModel), "temp");
    ASSERT_EQ(o->make(KSOBJ_CLONE), 0);
    ksPart *turret = o->findPart("turret", nullptr);
    ksPart *gun = o->findPart("gun", nullptr);
    std::vector<std::string> order;
    tempOrder = &order;
    ksAddFunc(turret, KSPART_TEMP_FUNC, recordTemp, nullptr);
    ksAddFunc(gun, KSPART_TEMP_FUNC, recordTemp, nullptr);
    turret->setProp(KSPART_TEMP, 300.0f);
    EXPECT_EQ(order, (std::vector<std::string>{"gun", "turret"}));
    EXPECT_EQ(gun->getProp(KSPART_TEMP), 300.0f);

    // A geode part becomes a DCS that holds the geode.
    ASSERT_EQ(gun->setType(KSPART_DCS, nullptr), 0);
    EXPECT_EQ(_ksPf2KsType(gun->getPf()), KSPART_DCS);
    EXPECT_STREQ(pfGetNodeName(gun->getPf()), "gun");
    EXPECT_EQ(pfGetChild(turret->getPf(), 0), gun->getPf());
    EXPECT_EQ(_ksPf2KsType(pfGetChild(gun->getPf(), 0)), KSPART_GEODE);
    // A group-type part keeps its children under the new node.
    ASSERT_EQ(turret->setType(KSPART_GROUP, nullptr), 0);
    EXPECT_EQ(pfGetChild(turret->getPf(), 0), gun->getPf());
    std::string out = captureStdout([&] {
        EXPECT_EQ(turret->setType(KSPART_GEODE, nullptr), -1);
        EXPECT_EQ(turret->setType(610, nullptr), -1);
    });
    EXPECT_EQ(occurrences(out, "ksChangePartType: Bad type"), 2) << out;

    const int before = o->getNumPart();
    ksRemPart(turret);
    EXPECT_EQ(o->getNumPart(), before - 2);
    EXPECT_EQ(o->findPart("gun", nullptr), nullptr);
    ksDelete(o);
    flushDeletes();
}

// A part's callbacks of every kind (its own temperature kind, the
// position kind of positioned things and the common kinds) live in one
// record beside each other: each kind is called for its own event only,
// and dropping one kind's last callback leaves the others in place.
int kindCalls[4];
void countKind(void *, void *data)
{
    kindCalls[reinterpret_cast<intptr_t>(data)]++;
}

TEST(Parts, EveryCallbackKindIsCalledForItsOwnEvent)
{
    ksObject *o = objectOf(dataSetOf("kinds.model", turretModel), "kinds");
    ASSERT_EQ(o->make(KSOBJ_CLONE), 0);
    ksPart *gun = o->findPart("gun", nullptr);
    ASSERT_NE(gun, nullptr);
    memset(kindCalls, 0, sizeof kindCalls);
    const int kinds[4] = {KSPART_TEMP_FUNC, KS_POS_FUNC, KS_UPDATE_FUNC, KS_DELETE_FUNC};
    for (intptr_t k = 0; k < 4; k++)
        ASSERT_EQ(ksAddFunc(gun, kinds[k], countKind, reinterpret_cast<void *>(k)), 0);
    gun->setProp(KSPART_TEMP, 310.0f);
    EXPECT_EQ(std::vector<int>(kindCalls, kindCalls + 4), (std::vector<int>{1, 0, 0, 0}));
    gun->setPos(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(gun->getNumPosFuncs(), 1);
    EXPECT_EQ(std::vector<int>(kindCalls, kindCalls + 4), (std::vector<int>{1, 1, 0, 0}));
    gun->update();
    EXPECT_EQ(std::vector<int>(kindCalls, kindCalls + 4), (std::vector<int>{1, 1, 1, 0}));
    // The temperature kind's last callback goes, with its list; the
    // position callback stays.
    EXPECT_EQ(gun->remFunc(KSPART_TEMP_FUNC, countKind, reinterpret_cast<void *>(0)), 0);
    EXPECT_EQ(gun->remFunc(KSPART_TEMP_FUNC, countKind, reinterpret_cast<void *>(0)), -1);
    gun->setProp(KSPART_TEMP, 320.0f);
    gun->setPos(4.0f, 5.0f, 6.0f);
    EXPECT_EQ(std::vector<int>(kindCalls, kindCalls + 4), (std::vector<int>{1, 2, 1, 0}));
    EXPECT_EQ(gun->remFunc(KS_POS_FUNC, countKind, reinterpret_cast<void *>(1)), 0);
    gun->setPos(7.0f, 8.0f, 9.0f);
    EXPECT_EQ(gun->getNumPosFuncs(), 0);
    EXPECT_EQ(kindCalls[1], 2);
    ksDelete(o);
    flushDeletes();
    EXPECT_EQ(kindCalls[3], 1);
}

TEST(Parts, OccurrencesAndPrinting)
{
    static auto twins = [](const char *) {
        return N(group({tri("alpha"), tri("beta"), tri("alpha")}, "twins"));
    };
    ksObject *o = objectOf(dataSetOf("twins.model", twins), "twins");
    ASSERT_EQ(o->make(KSOBJ_CLONE), 0);
    ksPart *first = o->findPartOccurance("alpha", 1), *second = o->findPartOccurance("alpha", 2);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(o->findPartOccurance("alpha", 3), nullptr);
    EXPECT_EQ(ksGetPart(o, 99), nullptr);
    std::string out = captureStdout([&] { o->printBody(); });
    EXPECT_NE(out.find("\tCoodinate System:  KSOBJ_STATIC\n\tDerived from DataSet: twins.model\n"
                       "\tUsing Method: KSOBJ_CLONE\n\tOptimization Level: 0\n\t4 Parts: \n"
                       "\t  \"twins\"\n\t  \"alpha\"\n\t  \"beta\"\n\t  \"alpha\"\n\n"),
              std::string::npos)
        << out;
    ksDelete(o);
    flushDeletes();
}

} // namespace

namespace {

TEST(Object, SphereAroundTwoSpheres)
{
    struct Case {
        float a[4], b[4], want[4];
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, {3, 0, 0, 2}, {2, 0, 0, 3}}, // b the larger: just enough
        {{0, 0, 0, 2}, {3, 0, 0, 1}, {1, 0, 0, 3}},
        {{0, 0, 0, 5}, {1, 0, 0, 1}, {0, 0, 0, 5}}, // a holds b
        {{0, 0, 0, 1}, {1, 0, 0, 5}, {1, 0, 0, 5}}, // b holds a
        {{0, 0, 0, -1}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        float a[4];
        memcpy(a, c.a, sizeof a);
        _ksSphereExtendSphere(a, c.b);
        EXPECT_EQ(std::vector<float>(a, a + 4), std::vector<float>(c.want, c.want + 4));
    }
}

TEST(Object, DataSetsUnloadOnce)
{
    ksDataSet *ds = dataSetOf("unload.model", plainModel);
    ASSERT_EQ(ds->load(), 0);
    EXPECT_EQ(ds->unload(), 0);
    std::string out = captureStdout([&] { EXPECT_EQ(ds->unload(), -1); });
    EXPECT_EQ(out, kerntest::warn("Dataset not loaded"));
    ksDelete(ds);
    flushDeletes();
}

TEST(Parts, PrintBody)
{
    ksObject *o = objectOf(dataSetOf("print.model", turretModel), "printed");
    ASSERT_EQ(o->make(KSOBJ_CLONE), 0);
    std::string out = captureStdout([&] { o->findPart("turret", nullptr)->printBody(); });
    EXPECT_NE(out.find("   Part Name: turret  Part type: KSPART_DCS\n"
                       "      This Part does not contain geometry\n"
                       "      Parent 0: printed\n"
                       "      Part has 1 Children:\n"
                       "        Child 0: gun\n\n"),
              std::string::npos)
        << out;
    out = captureStdout([&] { o->findPart("gun", nullptr)->printBody(); });
    EXPECT_NE(out.find("      This Part contains geometry\n      Parent 0: turret\n"
                       "      Children: Part has no Childen\n\n"),
              std::string::npos)
        << out;
    ksDelete(o);
    flushDeletes();
}

} // namespace

namespace {

// A used tree under the object's transforms stays the data set's: neither
// deleting nor unmaking the object takes it (the sanitizer build watches).
TEST(Object, UsedTreesStayWithTheDataSet)
{
    ksDataSet *ds = dataSetOf("usedtree.model", plainModel);
    for (bool unmakeFirst : {false, true}) {
        ksObject *o = objectOf(ds, "user", KSOBJ_DYNAMIC);
        o->posValue().set(5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
        ASSERT_EQ(o->make(KSOBJ_USE), 0);
        EXPECT_NE(o->getPf(), ds->getPf());
        if (unmakeFirst)
            o->unmake();
        ksDelete(o);
        flushDeletes();
        if (!unmakeFirst) {
            ASSERT_NE(ds->getPf(), nullptr);
            EXPECT_EQ(pfGetNumParents(ds->getPf()), 0);
            EXPECT_EQ(pfGetNumChildren(ds->getPf()), 1);
        }
        ASSERT_EQ(ds->load(), 0);
    }
    ksDelete(ds);
    flushDeletes();
}

} // namespace
