// Rounds and their pools: rotation, shortages, expiry, orientation, the
// probe length and the position step, with real isectors and tracers in a
// fresh one-process framework.
#include "weapontest.h"

#include "ammo.h"

#include "kslist.h"

#include <cmath>
#include <cstring>
#include <string>

namespace test_ammo {

namespace {

using weapontest::inWorld;

// The DIS type passed to every round and pool built in this file; no test reads it back.
const _ksDISType kGun = {2, 8, 225, 2, 0, 0, 0};

template <typename T> T *make(T *obj)
{
    EXPECT_NE(obj, nullptr);
    return obj;
}

// Placement-new into the framework's shared arena; these banks are never destroyed here, so each
// test makes its own and leaves it in the world it runs in.
ksIsectBank *isects(ksScene *scene, int n)
{
    void *b = ksMalloc(sizeof(ksIsectBank), ksGetSharedArena());
    return new (b) ksIsectBank(n, KSIS_LOS, scene, 0xFFFEFFF8u, 4609, 1, 269, nullptr);
}

ksTracerBank *tracers(int n)
{
    void *b = ksMalloc(sizeof(ksTracerBank), ksGetSharedArena());
    return new (b) ksTracerBank(n, 1.0f, 0.0f, 0.0f);
}

// Either bank may be null; the rotation test passes null for both, so its rounds fly with no
// isector and no tracer.
ksBallistAmmoBank *rounds(int n, float range, float accel, ksIsectBank *is, ksTracerBank *tr)
{
    void *b = ksMalloc(sizeof(ksBallistAmmoBank), ksGetSharedArena());
    return new (b) ksBallistAmmoBank(n, kGun, range, accel, is, tr, nullptr);
}

// The buffer starts zeroed, so a name ksGetName leaves unwritten comes back as an empty string.
std::string nameOf(void *obj)
{
    char buf[300] = {};
    ksGetName(obj, buf);
    return buf;
}

// Passed to fire as the round's callback; it answers 1 whatever it is given.
ksAmmoState keepFlying(ksBallistAmmo *, ksIsector *, void *)
{
    return 1;
}

} // namespace

// Checks hand-out order for rounds, isectors and tracers, and the names each pool gives its
// members.
void poolsHandOutInRotationAndAreNamedByAddress(ksScene *scene)
{
    float p[3] = {0, 0, 100}, v[3] = {0, 800, 0};
    ksBallistAmmoBank *bank = rounds(3, 1500, 100, nullptr, nullptr);
    ksBallistAmmo *a = bank->fire(0, p, v, nullptr, nullptr, 0);
    ksBallistAmmo *b = bank->fire(0, p, v, nullptr, nullptr, 0);
    EXPECT_EQ(a, bank->rounds[0]);
    EXPECT_EQ(b, bank->rounds[1]);
    // Round 0 comes back, but the search goes on after the cursor.
    a->reset();
    // After rounds 0 and 1 the cursor is at 1: the search starts after it and finds round 2 before
    // the freed round 0, then wraps to 0, and with all three flying the fourth fire gets null.
    EXPECT_EQ(bank->fire(0, p, v, nullptr, nullptr, 0), bank->rounds[2]);
    EXPECT_EQ(bank->fire(0, p, v, nullptr, nullptr, 0), bank->rounds[0]);
    EXPECT_EQ(bank->fire(0, p, v, nullptr, nullptr, 0), nullptr) << "all three flying";

    // An isector handed out has KSIS_STATE 1 and a freed one 0; with both of two out there is none
    // to give, and the freed one is the next handed out.
    ksIsectBank *is = isects(scene, 2);
    ksIsector *i0 = is->getIsector(), *i1 = is->getIsector();
    ASSERT_TRUE(i0 && i1);
    EXPECT_EQ(ksGetProp(i0, KSIS_STATE), 1.0f);
    EXPECT_EQ(is->getIsector(), nullptr);
    is->freeIsector(i0);
    EXPECT_EQ(ksGetProp(i0, KSIS_STATE), 0.0f);
    EXPECT_EQ(is->getIsector(), i0);

    ksTracerBank *tr = tracers(2);
    ksFx *t0 = tr->getTracer();
    ASSERT_NE(t0, nullptr);
    // One update pass turns the tracer on and adds it to the scene's effects; freeing it turns it
    // off and takes it out again.
    ksFx::updateAll(nullptr, nullptr);
    EXPECT_EQ(ksGetProp(t0, KSFX_STATE), static_cast<float>(KSFX_ON));
    EXPECT_EQ(ksGetSceneNumFx(scene), 1);
    tr->freeTracer(t0);
    EXPECT_EQ(ksGetProp(t0, KSFX_STATE), 0.0f);
    EXPECT_EQ(ksGetSceneNumFx(scene), 0);
    EXPECT_NE(tr->getTracer(), t0) << "rotation";

    // A member's name is its kind, its slot index and its bank's address in hex, so two banks
    // never share a name.
    char want[64];
    snprintf(want, sizeof want, "isect1(0x%lx)", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(is)));
    EXPECT_EQ(nameOf(is->slots[1].isect), want);
    snprintf(want, sizeof want, "tracer0(0x%lx)", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(tr)));
    EXPECT_EQ(nameOf(tr->slots[0].tracer), want);

    // 150 rounds asked for make only 100.
    EXPECT_EQ(rounds(150, 10, 0, nullptr, nullptr)->count, 100);
}

TEST(Ammo, PoolsHandOutInRotationAndAreNamedByAddress)
{
    inWorld(poolsHandOutInRotationAndAreNamedByAddress);
}

// One tracer for three rounds: the first fire asking for a tracer takes an isector and that
// tracer, so the second finds none.
void tracerShortageGivesBackTheIsector(ksScene *scene)
{
    float p[3] = {0, 0, 100}, v[3] = {0, 800, 0};
    ksIsectBank *is = isects(scene, 3);
    ksBallistAmmoBank *bank = rounds(3, 1500, 100, is, tracers(1));
    ksBallistAmmo *first = bank->fire(1, p, v, keepFlying, nullptr, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->tracer, nullptr);
    EXPECT_EQ(bank->fire(1, p, v, keepFlying, nullptr, 0), nullptr) << "no tracer left";
    // The failed fire gives its isector back, so only the first round's isector is in use and each
    // isector's state matches its slot.
    int inUse = 0;
    for (int i = 0; i < is->count; i++) {
        inUse += is->slots[i].inUse;
        EXPECT_EQ(ksGetProp(is->slots[i].isect, KSIS_STATE), is->slots[i].inUse ? 1.0f : 0.0f) << i;
    }
    EXPECT_EQ(inUse, 1);
    EXPECT_EQ(bank->rounds[1]->state, 0);
    EXPECT_EQ(bank->rounds[1]->isect, nullptr);
    // Without a tracer asked for, the round flies.
    EXPECT_NE(bank->fire(0, p, v, keepFlying, nullptr, 0), nullptr);
    // Reset returns both the isector and the tracer a round held.
    first->reset();
    EXPECT_EQ(first->isect, nullptr);
    EXPECT_EQ(first->tracer, nullptr);
}

TEST(Ammo, TracerShortageGivesBackTheIsector)
{
    inWorld(tracerShortageGivesBackTheIsector);
}

// Traced at 1/60 s: a round at z 0.5 falling at 30 m/s drops 0.5 m and reaches z = 0; one at 800
// m/s moves about 13.3 m, beyond a range of 10 but within 1500.
void roundsExpireBelowGroundAndBeyondRange(ksScene *scene)
{
    const struct {
        const char *what;
        float z, vz, vy, range, limit;
        int state;
    } cases[] = {
        {"below z = 0", 0.5f, -30.0f, 0.0f, 1500.0f, 0.0f, 0},
        {"beyond the range", 100.0f, 0.0f, 800.0f, 10.0f, 0.0f, 0},
        {"within range", 100.0f, 0.0f, 800.0f, 1500.0f, 0.0f, 1},
        {"beyond the squared limit", 100.0f, 0.0f, 800.0f, 1500.0f, 100.0f, 0},
    };
    ksIsectBank *is = isects(scene, 1);
    for (const auto &c : cases) {
        for (int withIsect = 0; withIsect < 2; withIsect++) {
            // The limit is only a parameter of updateNoIsect, so the limit case runs without the
            // isector alone.
            if (withIsect && c.limit > 0)
                continue;
            // Built by placement new in the shared arena, so it is reset, destroyed by hand and
            // its block freed, in that order.
            void *block = ksMalloc(sizeof(ksBallistAmmo), ksGetSharedArena());
            ksBallistAmmo *r = new (block) ksBallistAmmo(kGun, c.range, 0.0f, is, nullptr, nullptr);
            float p[3] = {0, 0, c.z}, v[3] = {0, c.vy, c.vz};
            ASSERT_EQ(withIsect ? r->fire(0, p, v, nullptr, nullptr, 0) : r->fireNoIsect(0, p, v, nullptr, nullptr, 0),
                      1);
            const int s = withIsect ? r->update(1.0 / 60) : r->updateNoIsect(1.0 / 60, c.limit);
            EXPECT_EQ(s, c.state) << c.what << (withIsect ? " (isector)" : " (no isector)");
            r->reset();
            r->~ksBallistAmmo();
            ksFree(block);
        }
    }
}

TEST(Ammo, RoundsExpireBelowGroundAndBeyondRange)
{
    inWorld(roundsExpireBelowGroundAndBeyondRange);
}

TEST(Ammo, HeadingAndPitchOfAVelocity)
{
    const struct {
        float v[3];
        float h, p;
    } cases[] = {
        {{0, 0, 0}, 0, 0},       {{0, 0, 5}, 0, 90},  {{0, 0, -5}, 0, -90}, {{0, 10, 0}, 0, 0},
        {{10, 0, 0}, -90, 0},    {{-10, 0, 0}, 90, 0}, {{0, 10, 10}, 0, 45}, {{1e-7f, 0, 0}, 0, 0},
    };
    for (const auto &c : cases) {
        // Starting at 1 shows that getHPR writes all three angles; roll always comes back 0.
        float hpr[3] = {1, 1, 1};
        // A velocity along +x gives heading -90 and one along -x gives 90; a zero velocity and one
        // of 1e-7 along x both give 0, 0.
        ksBallistAmmo::getHPR(c.v, hpr);
        EXPECT_NEAR(hpr[0], c.h, 1e-4) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        EXPECT_NEAR(hpr[1], c.p, 1e-4) << c.v[0] << " " << c.v[1] << " " << c.v[2];
        EXPECT_EQ(hpr[2], 0.0f);
    }
}

// Each flight's first step sets the probe: a round of the pool fired
// again (a bomb dropped slower than the last) looks as far ahead as its
// own first step, not as the last flight's.
void probeLengthIsSetByTheFirstStepOnly(ksScene *scene)
{
    // One round, so the second fire reuses the first flight's round; at fire its probe is -1 and
    // the isector's range 30.
    ksBallistAmmoBank *bank = rounds(1, 1500, 100, isects(scene, 1), nullptr);
    for (float speed : {800.0f, 50.0f}) {
        float p[3] = {0, 0, 500}, v[3] = {0, speed, 0};
        ksBallistAmmo *r = bank->fire(0, p, v, keepFlying, nullptr, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->probeLength, -1.0f);
        EXPECT_EQ(ksGetProp(r->isect, KSIS_LOS_RANGE), 30.0f);
        const float before[3] = {r->pos[0], r->pos[1], r->pos[2]};
        ASSERT_EQ(r->update(1.0 / 60), 1);
        const float d = std::sqrt(std::pow(r->pos[0] - before[0], 2.0f) + std::pow(r->pos[1] - before[1], 2.0f) +
                                  std::pow(r->pos[2] - before[2], 2.0f));
        // The probe is 5 times the first step's distance: about 13.3 m at 800 m/s and 1/60 s gives
        // roughly 67, and about 0.8 m at 50 m/s gives roughly 4.
        EXPECT_NEAR(r->probeLength, 5 * d, 1e-3) << speed;
        const float first = r->probeLength;
        // Later steps of other lengths leave both the probe and the isector's range as they are.
        for (double dt : {1.0 / 20, 1.0 / 30, 1.0 / 60}) {
            ASSERT_EQ(r->update(dt), 1);
            EXPECT_EQ(r->probeLength, first);
            EXPECT_EQ(ksGetProp(r->isect, KSIS_LOS_RANGE), first);
        }
        r->reset();
    }
}

TEST(Ammo, ProbeLengthIsSetByTheFirstStepOnly)
{
    inWorld(probeLengthIsSetByTheFirstStepOnly);
}

// The step is v·dt + 0.5·a·dt (one factor dt): after n steps of dt with a
// constant acceleration the position is p0 + n·v0·dt + a·dt²·n(n+1)/2 +
// a·n·dt/2. With dt² in the second term the rounds would fall short.
void sixtyStepsEndWhereTheOneFactorStepSays(ksScene *scene)
{
    // Worked for the level case: z = 1000 - 9.8·(1/3600)·1830 - 9.8·60·(1/60)/2 ≈ 990.12, and vz ≈
    // -9.8 after 60 steps.
    const struct {
        const char *what;
        float v[3];
        float accel;
        double a[3]; // the constant acceleration of this flight
    } cases[] = {
        {"straight up, thrust along the flight", {0, 0, 300}, 100.0f, {0, 0, 100 - 9.8}},
        {"level, no thrust", {0, 250, 0}, 0.0f, {0, 0, -9.8}},
        {"level sideways, no thrust", {-150, 0, 40}, 0.0f, {0, 0, -9.8}},
    };
    ksIsectBank *is = isects(scene, 1);
    for (const auto &c : cases) {
        for (int withIsect = 0; withIsect < 2; withIsect++) {
            void *block = ksMalloc(sizeof(ksBallistAmmo), ksGetSharedArena());
            // A range of 1e6 keeps every case flying through all 60 steps; only the straight-up
            // case's acceleration takes in the thrust along the flight.
            ksBallistAmmo *r = new (block) ksBallistAmmo(kGun, 1e6f, c.accel, is, nullptr, nullptr);
            float p[3] = {10, 20, 1000}, v[3] = {c.v[0], c.v[1], c.v[2]};
            ASSERT_EQ(withIsect ? r->fire(0, p, v, nullptr, nullptr, 0) : r->fireNoIsect(0, p, v, nullptr, nullptr, 0),
                      1);
            const int n = 60;
            const double dt = 1.0 / 60;
            for (int i = 0; i < n; i++)
                ASSERT_EQ(withIsect ? r->update(dt) : r->updateNoIsect(dt, 0.0f), 1) << i;
            for (int k = 0; k < 3; k++) {
                const double want = p[k] + n * c.v[k] * dt + c.a[k] * dt * dt * n * (n + 1) / 2 + c.a[k] * n * dt / 2;
                // Tolerances grow with the value, so large positions and speeds are judged
                // relative to their size.
                EXPECT_NEAR(r->pos[k], want, 1e-5 * (std::fabs(want) + 1)) << c.what << " axis " << k;
                EXPECT_NEAR(r->vel[k], c.v[k] + c.a[k] * n * dt, 1e-5 * (std::fabs(c.v[k]) + 100)) << c.what;
            }
            r->reset();
            r->~ksBallistAmmo();
            ksFree(block);
        }
    }
}

TEST(Ammo, SixtyStepsEndWhereTheOneFactorStepSays)
{
    inWorld(sixtyStepsEndWhereTheOneFactorStepSays);
}

// Rounds, isectors and tracers are recycled: a second round of bursts,
// steps and returns takes no memory.
void flyingAllocatesNothing(ksScene *scene)
{
    // Twelve of each, so no round is refused for want of an isector or a tracer.
    ksBallistAmmoBank *bank = rounds(12, 1500, 100, isects(scene, 12), tracers(12));
    ksList *live = ksNewList(12);
    auto burst = [&] {
        for (int frame = 0; frame < 120; frame++) {
            float p[3] = {0, 0, 200}, v[3] = {0, 800, 50};
            if (ksBallistAmmo *r = bank->fire(1, p, v, keepFlying, nullptr, 0))
                ksAdd(live, r);
            // Walked backwards so removing an expired round does not skip the one after it.
            for (int i = ksGetNum(live) - 1; i >= 0; i--) {
                auto *r = static_cast<ksBallistAmmo *>(ksGet(live, i));
                if (r->update(1.0 / 60) == 0) {
                    ksRemove(live, r);
                    r->reset();
                }
            }
        }
        // Rounds still flying are given back and the list emptied, so the second burst starts from
        // the same state as the first.
        for (int i = ksGetNum(live) - 1; i >= 0; i--)
            static_cast<ksBallistAmmo *>(ksGet(live, i))->reset();
        ksReset(live);
    };
    burst();
    // Counted after a first burst, so the check compares only the second burst's allocations.
    const int bytes = ksGetAllocBytes();
    burst();
    EXPECT_EQ(ksGetAllocBytes(), bytes);
}

TEST(Ammo, FlyingAllocatesNothing)
{
    inWorld(flyingAllocatesNothing);
}

} // namespace test_ammo
