// The bridge, the bunkers and the terrain on the shipped data set
// (groundworld.h): the bridge's gaps, the targets' tags, the terrain's part
// classes by name, its damage switches, the hangar doors and the windsocks.
#include <gtest/gtest.h>

#include "groundworld.h"

#include "ksdis.h"
#include "kslist.h"
#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "tn.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace test_terrain {

using groundworld::inScene;
using groundworld::inWorld;

// Reads a part's name into a fixed buffer of KS_NAME_SIZE that starts as an empty string, and
// returns it as a std::string.
std::string partName(ksPart *p)
{
    char name[KS_NAME_SIZE] = "";
    ksGetName(p, name);
    return name;
}

// Collects every part of obj with the given name, in the order ksFindPart yields them: each call
// passes the previous match as the cursor, starting from nullptr, until it returns null. The
// vector is empty when no part matches.
std::vector<ksPart *> partsNamed(ksObject *obj, const char *name)
{
    std::vector<ksPart *> v;
    for (ksPart *p = ksFindPart(obj, name, nullptr); p; p = ksFindPart(obj, name, p))
        v.push_back(p);
    return v;
}

// Builds the track, then checks that the eight bridge sections carry numbers 20 to 27 and map to
// objects Bridge1 to Bridge8, each tagged as a section and not as a bunker.
TEST(Bridge, GapsOfExplodedSectionsAndReset)
{
    inWorld([] {
        groundworld::buildTrack();
        ksBridge *bridge = gApp->bridge;
        for (int i = 0; i < 8; i++) {
            ksBridgeSection *s = bridge->sections[i];
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->number, 20 + i);
            EXPECT_EQ(s->object, ksFindObj(("Bridge" + std::to_string(i + 1)).c_str()));
            EXPECT_EQ(ksGetObjClass(s->object), 16u);
            EXPECT_EQ(zarvoTagged<ksBridgeSection>(s->object, ZARVO_KIND_SECTION), s);
            EXPECT_EQ(zarvoTagged<ksBunker>(s->object, ZARVO_KIND_BUNKER), nullptr);
            EXPECT_TRUE(inScene(s->object));
        }
        // Numbers outside 20 to 27 explode nothing.
        bridge->explodeSection(19);
        bridge->explodeSection(28);
        EXPECT_EQ(bridge->anyDestroyed, 0);
        // With nothing exploded, every distance reports -1, meaning not on a destroyed section.
        EXPECT_EQ(bridge->isOnDestoyedSection(4100.0f), -1.0f);

        // Explodes the first two sections, numbers 20 and 21, and leaves the other six whole.
        bridge->explodeSection(20);
        bridge->explodeSection(21);
        EXPECT_EQ(bridge->anyDestroyed, 1);
        EXPECT_EQ(bridge->sections[0]->exploded, 1);
        EXPECT_EQ(bridge->sections[2]->exploded, 0);
        // Each row pairs a track distance with the expected height. Traced from the rows, 4139.9
        // gives 50 but 4140 gives -1, so 4140 is an open upper edge. 4067 gives 50 and 4066.9
        // gives 45, so the two sections meet at 4067. 3987 gives 45 and 3986.9 gives -1. The
        // mirrored distance -4100 gives -1.
        const struct {
            float d, height;
        } queries[] = {{4067.0f, 50.0f}, {4140.0f, -1.0f}, {4139.9f, 50.0f}, {4066.9f, 45.0f},
                       {3987.0f, 45.0f}, {3986.9f, -1.0f}, {3750.0f, -1.0f}, {-4100.0f, -1.0f}};
        for (const auto &q : queries)
            EXPECT_EQ(bridge->isOnDestoyedSection(q.d), q.height) << q.d;

        // Reset must clear the bridge's flag and, for every section, both exploded and hits, so no
        // query row still finds a gap.
        bridge->reset();
        EXPECT_EQ(bridge->anyDestroyed, 0);
        for (const auto &q : queries)
            EXPECT_EQ(bridge->isOnDestoyedSection(q.d), -1.0f) << q.d;
        for (ksBridgeSection *s : bridge->sections) {
            EXPECT_EQ(s->exploded, 0);
            EXPECT_EQ(s->hits, 0);
        }
        // A section explodes again after the reset.
        bridge->explodeSection(27);
        // Section 27 alone, exploded after the reset, makes distance 3500 report height 20.82.
        EXPECT_EQ(bridge->isOnDestoyedSection(3500.0f), 20.82f);

        // Deleting the bridge takes its sections out of the scene.
        ksObject *first = bridge->sections[0]->object;
        // Clearing gApp->bridge right after the delete keeps the global from pointing at the
        // deleted bridge.
        zarvoDelete(bridge);
        gApp->bridge = nullptr;
        EXPECT_FALSE(inScene(first));
    });
}

// Checks the four bunkers against objects Bunker1 to Bunker4 and their track distances, and checks
// that each starts with one shot and no hits.
TEST(Bunker, TaggedAndItsShotComesBackOnReset)
{
    inWorld([] {
        groundworld::buildTrack();
        const float distances[4] = {6127.0f, 7692.0f, 8751.0f, 10269.0f};
        for (int i = 0; i < 4; i++) {
            ksBunker *b = gApp->bunkers[i];
            EXPECT_EQ(b->object, ksFindObj(("Bunker" + std::to_string(i + 1)).c_str()));
            EXPECT_EQ(b->trackDistance, distances[i]);
            EXPECT_EQ(ksGetObjClass(b->object), 8u);
            EXPECT_EQ(zarvoTagged<ksBunker>(b->object, ZARVO_KIND_BUNKER), b);
            EXPECT_EQ(zarvoTagged<ksBridgeSection>(b->object, ZARVO_KIND_SECTION), nullptr);
            EXPECT_EQ(b->shots, 1);
            EXPECT_EQ(b->hits, 0);
        }
        ksBunker *b = gApp->bunkers[0];
        // Changes shots and hits and explodes the bunker first, so reset has to restore shots to 1
        // and hits to 0 rather than leave them as found.
        b->shots = 0;
        b->hits = 11;
        float at[3] = {0.0f, 0.0f, 60.0f};
        b->explode(at);
        b->reset();
        EXPECT_EQ(b->shots, 1);
        EXPECT_EQ(b->hits, 0);
        ksObject *obj = b->object;
        zarvoDelete(b);
        gApp->bunkers[0] = nullptr;
        EXPECT_FALSE(inScene(obj));
    });
}

TEST(Terrain, PartClassesByName)
{
    inWorld([] {
        ksTerrain *terrain = gApp->terrain;
        ASSERT_NE(terrain, nullptr);
        ksObject *obj = terrain->terrain;
        ASSERT_EQ(obj, ksFindObj("Terrain"));
        // A whole-name row does not take a longer name; prefix rows do.
        ASSERT_FALSE(partsNamed(obj, "castle").empty());
        ASSERT_FALSE(partsNamed(obj, "house01").empty());
        // Renaming house01 to house3 checks that a prefix row still matches a longer name.
        ksName(partsNamed(obj, "house01")[0], "house3");
        ksPart *castle2 = partsNamed(obj, "castle")[0];
        // castle becomes castle2, which the whole-name row for castle must not match, and the
        // fbridge part takes the name castle, which it must match.
        ksName(castle2, "castle2");
        ksPart *castle = partsNamed(obj, "fbridge")[0];
        ksName(castle, "castle");
        // Every part is first given this marker class, so a part that setTerrainIsectClasses
        // leaves alone still reads it afterwards.
        const unsigned kModel = 0x777;
        const int n = ksGetNumParts(obj);
        for (int i = 0; i < n; i++)
            ksPartClass(ksGetPart(obj, i), kModel);
        // The marker is set on every part before this call, so the call is the only thing that can
        // change a part's class.
        terrain->setTerrainIsectClasses();

        // A part's class reaches the parts under it.
        std::function<unsigned(ksPart *)> want = [&](ksPart *p) {
            const std::string name = partName(p);
            const struct {
                const char *prefix;
                unsigned cls;
            } rows[] = {{"hangar", 256}, {"house", 512},   {"crates", 8192}, {"tower", 512},
                        {"water", 2},    {"artil", 16384}, {"trees", 4}};
            for (const auto &r : rows)
                if (name.compare(0, std::strlen(r.prefix), r.prefix) == 0)
                    return r.cls;
            if (name == "castle")
                return 4096u;
            if (name == "fbridge")
                return 16u;
            for (int i = 0; i < ksGetPartNumParents(p); i++)
                if (unsigned up = want(ksGetPartParent(p, i)); up != kModel)
                    return up;
            return kModel;
        };
        // checked counts parts given a real class and kept counts parts left at the marker, so the
        // minimums make sure both outcomes actually occur.
        int checked = 0, kept = 0;
        for (int i = 0; i < n; i++) {
            ksPart *p = ksGetPart(obj, i);
            EXPECT_EQ(ksGetPartClass(p), want(p)) << partName(p);
            checked += want(p) != kModel;
            kept += want(p) == kModel;
        }
        EXPECT_GE(kept, 3);
        EXPECT_GE(checked, 9);
        // castle2 and every part above it must match no row, because its class is expected to stay
        // at the marker.
        EXPECT_EQ(ksGetPartClass(castle2), kModel);
        EXPECT_EQ(ksGetPartClass(castle), 4096u);
        EXPECT_EQ(ksGetPartClass(partsNamed(obj, "house3")[0]), 512u);
    });
}

// Returns the index of the first child of group whose name equals name, or -1 if none does.
// Children with a null name are skipped.
int childIndex(pfNode *group, const char *name)
{
    for (int i = 0; i < pfGetNumChildren(group); i++) {
        const char *n = pfGetNodeName(pfGetChild(group, i));
        if (n && std::strcmp(n, name) == 0)
            return i;
    }
    return -1;
}

TEST(Terrain, DamageSwitches)
{
    inWorld([] {
        ksTerrain *terrain = gApp->terrain;
        ksObject *obj = terrain->terrain;
        const std::vector<ksPart *> damage = partsNamed(obj, "damage");
        ASSERT_GE(damage.size(), 2u);
        std::vector<pfNode *> switches;
        // Each damage part's own node must be its switch, with distinct dam and undam children.
        for (ksPart *p : damage) {
            pfNode *node = ksGetPartPfNode(p);
            ASSERT_EQ(terrain->getSwitchNode(p), node);
            ASSERT_GE(childIndex(node, "dam"), 0);
            ASSERT_GE(childIndex(node, "undam"), 0);
            ASSERT_NE(childIndex(node, "dam"), childIndex(node, "undam"));
            // At configuration every damage switch shows its intact look.
            EXPECT_EQ(pfGetSwitchVal(node), childIndex(node, "undam"));
            switches.push_back(node);
        }
        // The parts under a switch lead up to it; the terrain's root has
        // none above it.
        for (ksPart *p : partsNamed(obj, "undam")) {
            pfNode *node = terrain->getSwitchNode(p);
            ASSERT_NE(node, nullptr);
            EXPECT_STREQ(pfGetNodeName(node), "damage");
            EXPECT_NE(childIndex(node, "undam"), -1);
        }
        EXPECT_EQ(terrain->getSwitchNode(nullptr), nullptr);
        ksPart *hangar = partsNamed(obj, "hangar01").at(0);
        // hangar01 sits under no damage switch, so no switch is found for it.
        EXPECT_EQ(terrain->getSwitchNode(hangar), nullptr);

        // One building damaged, then the game reset shows it whole again.
        pfNode *hit = switches[0];
        // The test puts the switch into terrain->damaged itself. The no-argument reset is then
        // expected to restore that switch and leave the list empty.
        terrain->switchToDamagedState(hit);
        ksAdd(terrain->damaged, hit);
        EXPECT_EQ(pfGetSwitchVal(hit), childIndex(hit, "dam"));
        // Damaging one switch must leave the other switch showing undam.
        EXPECT_EQ(pfGetSwitchVal(switches[1]), childIndex(switches[1], "undam"));
        terrain->switchToNonDamagedState();
        EXPECT_EQ(pfGetSwitchVal(hit), childIndex(hit, "undam"));
        EXPECT_EQ(ksGetNum(terrain->damaged), 0);

        // The walk reaches every switch of a subtree.
        terrain->switchToDamagedState(ksGetObjPfNode(obj));
        for (pfNode *s : switches)
            EXPECT_EQ(pfGetSwitchVal(s), childIndex(s, "dam"));
        terrain->switchToNonDamagedState(ksGetObjPfNode(obj));
        for (pfNode *s : switches)
            EXPECT_EQ(pfGetSwitchVal(s), childIndex(s, "undam"));
    });
}

TEST(Terrain, DoorsSlideSevenUnitsIn140Updates)
{
    inWorld([] {
        ksTerrain *terrain = gApp->terrain;
        // initDoors collects the ldoor and rdoor parts, keeping at most 8 of each, as the min
        // checks below expect.
        terrain->initDoors();
        const size_t left = partsNamed(terrain->terrain, "ldoor").size();
        const size_t right = partsNamed(terrain->terrain, "rdoor").size();
        ASSERT_GE(left, 1u);
        EXPECT_EQ(terrain->numLeftDoors, static_cast<int>(std::min<size_t>(left, 8)));
        EXPECT_EQ(terrain->numRightDoors, static_cast<int>(std::min<size_t>(right, 8)));
        // Each door kept once.
        for (int i = 1; i < terrain->numLeftDoors; i++)
            EXPECT_NE(terrain->leftDoors[i], terrain->leftDoors[0]);
        // After 139 updates of 0.5 the doors are still short of 7. The 140th update reaches 7 and
        // stops them, so each update adds about 7/140 = 0.05.
        for (int i = 1; i <= 139; i++)
            terrain->update(0.5);
        EXPECT_EQ(terrain->doorsMoving, 1);
        EXPECT_LT(terrain->doorOffset, 7.0f);
        terrain->update(0.5);
        EXPECT_EQ(terrain->doorsMoving, 0);
        EXPECT_GE(terrain->doorOffset, 7.0f);
        EXPECT_NEAR(terrain->doorOffset, 7.0f, 1e-3f);
        const float open = terrain->doorOffset;
        // Once doorsMoving is 0, further updates leave the offset unchanged.
        terrain->update(0.5);
        EXPECT_EQ(terrain->doorOffset, open);

        // The position object is reused for every door and freed with ksDelPos at the end.
        ksPosition *pos = ksNewPos();
        float v[6];
        for (int i = 0; i < terrain->numLeftDoors; i++) {
            ksGetPos(terrain->leftDoors[i], pos);
            ksGetPosVec(pos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
            // Left doors sit at x = +offset with y = 0, and right doors sit at x = -offset.
            EXPECT_NEAR(v[0], open, 1e-4f);
            EXPECT_EQ(v[1], 0.0f);
        }
        for (int i = 0; i < terrain->numRightDoors; i++) {
            ksGetPos(terrain->rightDoors[i], pos);
            ksGetPosVec(pos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
            EXPECT_NEAR(v[0], -open, 1e-4f);
        }
        // A new game closes them and they open again.
        terrain->initDoors();
        EXPECT_EQ(terrain->doorOffset, 0.0f);
        EXPECT_EQ(terrain->doorsMoving, 1);
        ksGetPos(terrain->leftDoors[0], pos);
        ksGetPosVec(pos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        EXPECT_EQ(v[0], 0.0f);
        ksDelPos(pos);
    });
}

TEST(Terrain, WindsocksWalkBetweenTenthsOfASecond)
{
    inWorld([] {
        ksTerrain *terrain = gApp->terrain;
        ASSERT_GE(terrain->numWindsocks, 1);
        ASSERT_LE(terrain->numWindsocks, 8);
        // Fixing frameTime makes each row's result depend only on its starting time and on r.
        gApp->frameTime = 0.1f;
        const struct {
            double from, r, want;
        } rows[] = {{0.25, 0.75, 0.275}, {0.39, 1.0, 0.4}, {0.4, 0.9, 0.4},
                    {0.12, 0.0, 0.1},    {0.1, 0.5, 0.1},  {0.3, 0.0, 0.25}};
        auto *first = reinterpret_cast<pfSequence *>(terrain->windsocks[0]);
        for (const auto &row : rows) {
            // Frame -1 sets the time on every frame of the first sequence only. Even so, every
            // windsock is expected at the same time on frames 0 and 1.
            pfSeqTime(first, -1, row.from);
            terrain->updateAnimations(row.r);
            for (int i = 0; i < terrain->numWindsocks; i++) {
                auto *seq = reinterpret_cast<pfSequence *>(terrain->windsocks[i]);
                EXPECT_NEAR(pfGetSeqTime(seq, 0), row.want, 1e-6) << row.from << " " << row.r;
                EXPECT_NEAR(pfGetSeqTime(seq, 1), row.want, 1e-6);
            }
        }
        int mode = -1, begin = -1, end = -1;
        pfGetSeqInterval(first, &mode, &begin, &end);
        // The first sequence's interval must use swing mode.
        EXPECT_EQ(mode, PFSEQ_SWING);
    });
}

// A structure, car or sound of the data set that cannot be found ends the
// game with status 255, saying which.
TEST(GroundStructures, WhatCannotBeFoundEndsTheGame)
{
    // Each row removes one object or renames one sound, then builds the piece that needs it.
    // missing names what is removed, and sound selects renaming a sound instead of deleting an
    // object.
    const struct {
        const char *missing;
        bool sound;
        std::function<void()> build;
        const char *message;
    } rows[] = {
        {"Bridge3", false, [] { zarvoNew<ksBridge>("the bridge"); }, "Cannot find <Bridge3> object."},
        {"Bunker2", false, [] { zarvoNew<ksBunker>("a bunker", "Bunker2", 7692.0f, 8u, 31); },
         "Cannot find <Bunker2> object."},
        {"Terrain", false, [] { zarvoNew<ksTerrain>("the terrain"); }, " Can't find <Terrain> object. \n"},
        {"Car2", false, [] { zarvoNew<ksTrain>("the train"); }, "Cannot find train object."},
        {"Train", true, [] { zarvoNew<ksTrain>("the train"); }, "Cannot find train sound."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.missing);
        // Makes this process the subreaper, so orphaned descendants of the child are reparented to
        // it.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        gametest::RunCopy rc("160 120");
        int status = -1;
        std::string out;
        const std::string err = pftest::captureStderr([&] {
            out = pftest::captureStdout([&] {
                // The world is made and broken inside a child process, so the expected exit cannot
                // end the test runner.
                status = pftest::runInChild([&] {
                    groundworld::makeWorld(rc, row.sound);
                    if (row.sound)
                        tnName(tnFindSnd(row.missing), "Elsewhere");
                    else
                        ksDelete(ksFindObj(row.missing));
                    row.build();
                    // _exit(0) is reached only if build returns, which gives status 0 instead of
                    // the expected 255.
                    _exit(0);
                });
            });
        });
        EXPECT_EQ(status, 255);
        // The message may be written to either stream, so stdout and stderr are searched together.
        EXPECT_NE((out + err).find(row.message), std::string::npos) << out << err;
    }
}

} // namespace test_terrain
