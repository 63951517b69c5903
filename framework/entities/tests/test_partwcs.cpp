// The world position of object parts: what climbing from the part to the
// object's root gives must be what the walk down from the root gives (the
// same products in the same order, so the same floats), whatever moved,
// whatever was moved under another node, and however often in a frame.
#include <gtest/gtest.h>

#include "objtest.h"

#include <functional>
#include <string>
#include <vector>

namespace test_partwcs {
namespace {

using namespace objtest;

// hull and a lifted turret (a DCS part) holding a mount with the gun; a
// wing group beside it with its tip.
pfNode *armedModel(const char *)
{
    pfMatrix lift;
    lift.makeTrans(0, 0, 5);
    pfSCS *s = pfNewSCS(lift);
    pfDCS *turret = pfNewDCS();
    pfNodeName(turret, "turret");
    pfAddChild(turret, group({tri("gun")}, "mount"));
    pfAddChild(s, turret);
    return N(group({tri("hull"), s, group({tri("tip")}, "wing")}));
}

// The walk down from the object's root, first path found, transforms
// pre-multiplied on the way: the computation parts always had.
bool walkDown(pfNode *at, pfNode *target, std::vector<float> acc, std::vector<float> *out)
{
    pfMatrix m;
    bool transform = true;
    if (pfIsExactType(at, pfGetDCSClassType()))
        pfGetDCSMat(at, m);
    else if (pfIsExactType(at, pfGetSCSClassType()))
        pfGetSCSMat(at, m);
    else
        transform = false;
    if (transform) {
        std::vector<float> next(16);
        _ksMultMat(next.data(), &m[0][0], acc.data());
        acc = next;
    }
    if (at == target) {
        *out = acc;
        return true;
    }
    if (pfIsOfType(at, pfGetGroupClassType()))
        for (int i = 0; i < pfGetNumChildren(at); i++)
            if (walkDown(pfGetChild(at, i), target, acc, out))
                return true;
    return false;
}

std::vector<float> expected(ksObject *o, ksPart *p)
{
    std::vector<float> id(16), out;
    _ksMakeIdentMat(id.data());
    return walkDown(o->getPf(), p->getPf(), id, &out) ? out : id;
}

std::vector<float> world(ksPart *p)
{
    ksPosition w;
    EXPECT_EQ(ksGetWCSPos(p, &w), 0);
    float m[16];
    w.get(m);
    return std::vector<float>(m, m + 16);
}

} // namespace

TEST(PartWorldPositions, MatchTheWalkFromTheRootAfterEveryChange)
{
    ksObject *o = objectOf(dataSetOf("armed.model", armedModel), "armed", KSOBJ_DYNAMIC);
    ASSERT_EQ(o->make(KSOBJ_CLONE), 0);
    const char *names[] = {"hull", "turret", "mount", "gun", "wing", "tip"};
    std::vector<ksPart *> parts;
    for (const char *n : names) {
        parts.push_back(o->findPart(n, nullptr));
        ASSERT_NE(parts.back(), nullptr) << n;
    }
    ksPart *turret = parts[1], *mount = parts[2], *gun = parts[3], *wing = parts[4];
    pfNode *extra = nullptr;

    const struct {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"as made", [] {}},
        {"the object moved", [&] { o->setPos(10.0f, -20.0f, 3.0f, 45.0f, 10.0f, -5.0f); }},
        {"the turret turned", [&] { turret->setPos(0.0f, 1.0f, 0.0f, 90.0f, 0.0f, 0.0f); }},
        // No frame between: nothing may be kept from the last read.
        {"the object moved again in the same frame", [&] { o->setPos(-7.0f, 2.0f, 30.0f, 170.0f, -20.0f, 0.0f); }},
        {"the turret turned again", [&] { turret->setPos(1.0f, 0.0f, 2.0f, -30.0f, 5.0f, 0.0f); }},
        {"the mount put under the wing",
         [&] {
             pfRemoveChild(turret->getPf(), mount->getPf());
             pfAddChild(wing->getPf(), mount->getPf());
         }},
        {"the object moved after", [&] { o->setPos(3.0f, 4.0f, 5.0f, 0.0f, 0.0f, 90.0f); }},
        // A node reached twice in the tree: the first path found counts.
        {"the mount also under the turret, found first",
         [&] {
             extra = mount->getPf();
             pfAddChild(turret->getPf(), extra);
         }},
        {"the mount out of the tree",
         [&] {
             pfRemoveChild(turret->getPf(), extra);
             pfRemoveChild(wing->getPf(), mount->getPf());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        for (ksPart *p : parts)
            EXPECT_EQ(world(p), expected(o, p)) << p->getName();
    }
    pfAddChild(wing->getPf(), mount->getPf());

    // And the figures themselves: at (10, 0, 0) unturned, the lift of 5 and
    // the turret's own place carry the gun to (10, 1, 5).
    o->setPos(10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    turret->setPos(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    pfRemoveChild(wing->getPf(), mount->getPf());
    pfAddChild(turret->getPf(), mount->getPf());
    ksPosition w;
    ksGetWCSPos(gun, &w);
    float x, y, z;
    w.get(&x, &y, &z);
    EXPECT_FLOAT_EQ(x, 10.0f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    EXPECT_FLOAT_EQ(z, 5.0f);
    ksDelete(o);
    flushDeletes();
}

// Two clones of one data set share its plain groups and geodes (each has
// its own transforms): a part's line of single parents ends at a shared
// node, reached from each object's own root through its own transforms.
TEST(PartWorldPositions, OfClonesSharingTheirGeometry)
{
    ksDataSet *ds = dataSetOf("shared.model", armedModel);
    ksObject *a = objectOf(ds, "sharedA", KSOBJ_DYNAMIC), *b = objectOf(ds, "sharedB", KSOBJ_DYNAMIC);
    ASSERT_EQ(a->make(KSOBJ_CLONE), 0);
    ASSERT_EQ(b->make(KSOBJ_CLONE), 0);
    ksPart *gunA = a->findPart("gun", nullptr), *gunB = b->findPart("gun", nullptr);
    ksPart *turretA = a->findPart("turret", nullptr), *wingB = b->findPart("wing", nullptr);
    ASSERT_TRUE(gunA && gunB && turretA && wingB);
    ASSERT_EQ(gunA->getPf(), gunB->getPf()) << "the clones do not share the geode";
    ASSERT_NE(turretA->getPf(), b->findPart("turret", nullptr)->getPf());
    const struct {
        const char *what;
        std::function<void()> change;
    } cases[] = {
        {"as made", [] {}},
        {"A moved", [&] { a->setPos(5.0f, 6.0f, 7.0f, 30.0f, 0.0f, 0.0f); }},
        {"B moved", [&] { b->setPos(-50.0f, 0.0f, 1.0f, 0.0f, 45.0f, 10.0f); }},
        {"A's turret turned", [&] { turretA->setPos(0.0f, 2.0f, 0.0f, 60.0f, 0.0f, 0.0f); }},
        {"A moved again in the same frame", [&] { a->setPos(1.0f, 1.0f, 1.0f, -90.0f, 0.0f, 0.0f); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        for (ksPart *p : {gunA, turretA, a->findPart("tip", nullptr)})
            EXPECT_EQ(world(p), expected(a, p)) << "A " << p->getName();
        for (ksPart *p : {gunB, b->findPart("turret", nullptr), wingB})
            EXPECT_EQ(world(p), expected(b, p)) << "B " << p->getName();
    }
    EXPECT_NE(world(gunA), world(gunB));
    ksDelete(a);
    ksDelete(b);
    flushDeletes();
}

} // namespace test_partwcs
