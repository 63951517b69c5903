// What the state, geoset and display-list layers count into an open
// record: calls and real changes of every state object class, geostate
// applications and lookups, and the geometry of a known drawing, also when
// the calls come out of a display list.
#include "prstats.h"

#include "ctab.h"
#include "dlist.h"
#include "fog.h"
#include "geoset.h"
#include "hlight.h"
#include "list.h"
#include "lpstate.h"
#include "pftest.h"
#include "prctab.h"
#include "prfog.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prhlight.h"
#include "prlight.h"
#include "prlist.h"
#include "prmem.h"
#include "prstate.h"
#include "prtex.h"
#include "prtexenv.h"
#include "stateglob.h"
#include "statstest.h"
#include "texture.h"

#include <GL/gl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using pftest::Stats;

// Expected calls and changes by mode index; every other mode stays 0.
struct Want {
    // Floats, because the record keeps its counts as floats; checkModes compares them exactly.
    float calls, changes;
};
using Expect = std::map<int, Want>;

// A window with a pfState of its own, and a record collecting the state
// counts while a test runs. Objects made through keep() are deleted while
// the pfState still exists.
class StateCounts : public ::testing::Test {
public:
    // Records obj so that TearDown deletes it, in reverse order of creation, before the pfState
    // goes.
    template <class T> T *keep(T *obj)
    {
        owned.push_back(obj);
        return obj;
    }

protected:
    // The window comes first so that a GL context exists for the pfState. Modes are SET, so only
    // geoset and state counting is on and other render modes cannot add values.
    void SetUp() override
    {
        win = std::make_unique<pftest::GLWindow>(16, 16);
        ASSERT_TRUE(win->ok()) << win->error();
        state = new pfState;
        state->select();
        s->setClass(PFSTATS_RENDER, PFSTATS_ON);
        s->setClassMode(PFSTATS_CLASS_RENDER, PFSTATS_RENDER_GSETS | PFSTATS_RENDER_STATE, PFSTATS_SET);
    }
    // Closing every class first keeps clean-up from counting into the record. The geostate table
    // is dropped before the kept geostates it may hold are deleted. glFinish lets queued GL work
    // end before the objects go, and the state and window are destroyed last.
    void TearDown() override
    {
        pfStats::pr_close(0xffff);
        pfDispList::close();
        pfApplyGStateTable(nullptr);
        glFinish();
        for (auto it = owned.rbegin(); it != owned.rend(); ++it)
            prDelete(*it);
        delete state;
        win.reset();
    }
    // Checks every mode, not just the expected ones, so a count landing in an unexpected mode also
    // fails.
    void checkModes(const Expect &want, const std::string &what)
    {
        const pfStatsValState &st = s->vals.st;
        for (int k = 0; k < PFSTATS_M_NUM; k++) {
            auto it = want.find(k);
            // A mode missing from want must read 0 calls and 0 changes.
            Want w = it == want.end() ? Want{0, 0} : it->second;
            EXPECT_EQ(st.calls[k], w.calls) << what << ": calls of mode " << k;
            EXPECT_EQ(st.changes[k], w.changes) << what << ": changes of mode " << k;
        }
    }

    std::unique_ptr<pftest::GLWindow> win;
    pfState *state = nullptr;
    Stats s;
    std::vector<void *> owned;
};

// n texels of 4 bytes, every byte 0x80, in toolkit memory for pfTexImage.
uint32_t *texels4(int n)
{
    auto *p = static_cast<uint32_t *>(pfMalloc(static_cast<size_t>(n) * 4, nullptr));
    memset(p, 0x80, static_cast<size_t>(n) * 4);
    return p;
}

// Each case runs twice: once while the render class is open, where counts must match exactly, and
// once after closing, where every mode must stay 0.
TEST_F(StateCounts, EveryStateObjectCountsItsCallsAndItsChanges)
{
    struct Case {
        const char *what;
        std::function<void(StateCounts &)> run;
        Expect want;
    };
    const Case cases[] = {
        {"materials",
         [](StateCounts &t) {
             pfMaterial *a = t.keep(pfNewMtl(nullptr)), *b = t.keep(pfNewMtl(nullptr));
             pfMtlColor(b, PFMTL_DIFFUSE, 1.0f, 0.0f, 0.0f);
             // a, a, b gives three calls. The repeat of a is not a change, so there are two
             // changes.
             pfApplyMtl(a);
             pfApplyMtl(a);
             pfApplyMtl(b);
         },
         {{PFSTATS_M_MATERIAL, {3, 2}}}},
        {"lights",
         [](StateCounts &t) {
             pfLight *sun = t.keep(pfNewLight(nullptr)), *lamp = t.keep(pfNewLight(nullptr));
             pfLightPos(sun, 0.0f, 0.0f, 1.0f, 0.0f);
             // The sun's w of 0 and the lamp's w of 1 account for the single infinite-light and
             // local-light changes in the expectation.
             pfLightPos(lamp, 1.0f, 2.0f, 3.0f, 1.0f);
             pfLightOn(sun);
             pfLightOn(lamp);
             pfLightOff(lamp);
             // A locked element: the call counts, nothing changes.
             pfOverride(PFSTATE_LIGHTS, 1);
             pfLightOn(lamp);
             pfOverride(PFSTATE_LIGHTS, 0);
         },
         {{PFSTATS_M_LIGHT, {3, 3}}, {PFSTATS_M_LIGHT_INF, {0, 1}}, {PFSTATS_M_LIGHT_LOCAL, {0, 1}}}},
        {"light models",
         [](StateCounts &t) {
             pfLightModel *both = t.keep(pfNewLModel(nullptr)), *plain = t.keep(pfNewLModel(nullptr));
             // Only both is two-sided and local, so each of those modes changes once; its repeat
             // and plain add calls only.
             pfLModelTwoSide(both, 1);
             pfLModelLocal(both, 1);
             pfApplyLModel(both);
             pfApplyLModel(both);
             pfApplyLModel(plain);
         },
         {{PFSTATS_M_LMODEL, {3, 2}}, {PFSTATS_M_LMODEL_TWOSIDE, {0, 1}}, {PFSTATS_M_LMODEL_LOCAL, {0, 1}}}},
        {"fog",
         [](StateCounts &t) {
             pfFog *near = t.keep(pfNewFog(nullptr)), *far = t.keep(pfNewFog(nullptr));
             pfFogRange(far, 10.0f, 100.0f);
             pfEnable(PFENABLE_FOG);
             pfApplyFog(near); // defined in GL: no list call
             pfApplyFog(far);
             pfApplyFog(near); // its list is called
         },
         // Fog enables: the pfEnable and one with each application.
         {{PFSTATS_M_FOGOBJ, {3, 1}}, {PFSTATS_M_FOG, {1, 4}}}},
        {"colour tables",
         [](StateCounts &t) {
             pfColortable *a = t.keep(pfNewCtab(16, nullptr)), *b = t.keep(pfNewCtab(16, nullptr));
             // The same pattern as the materials: three calls, and the repeat of a is not a
             // change.
             pfApplyCtab(a);
             pfApplyCtab(a);
             pfApplyCtab(b);
         },
         {{PFSTATS_M_CTAB, {3, 2}}}},
        {"light-point states",
         [](StateCounts &t) {
             auto *a = t.keep(new (nullptr) pfLPointState);
             // One object applied twice: two calls, one change.
             a->apply();
             a->apply();
         },
         {{PFSTATS_M_LPOINTSTATE, {2, 1}}}},
        {"highlights",
         [](StateCounts &t) {
             pfHighlight *a = t.keep(pfNewHlight(nullptr)), *b = t.keep(pfNewHlight(nullptr));
             pfApplyHlight(a);
             // The repeat of b is a call without a change. The highlight c of the own set brings
             // the third change, and the set without one adds nothing.
             pfApplyHlight(b);
             pfApplyHlight(b);
             // A set drawn with a highlight of its own changes it too.
             pfHighlight *c = t.keep(pfNewHlight(nullptr));
             pfGeoSet *own = t.keep(pfNewGSet(nullptr)), *plain = t.keep(pfNewGSet(nullptr));
             pfGSetHlight(own, c);
             pfHighlight::pr_resolveHlight(own);
             pfHighlight::pr_resolveHlight(plain);
         },
         {{PFSTATS_M_HLIGHT, {3, 3}}}},
        {"texture environments",
         [](StateCounts &t) {
             pfTexEnv *blend = t.keep(pfNewTEnv(nullptr)), *mod = t.keep(pfNewTEnv(nullptr));
             // Only blend has the blend mode, so applying mod counts no blend change.
             pfTEnvMode(blend, PFTE_BLEND);
             pfApplyTEnv(blend);
             pfApplyTEnv(blend);
             pfApplyTEnv(mod);
         },
         {{PFSTATS_M_TEXENV, {3, 2}}, {PFSTATS_M_TEXENV_BLEND, {0, 1}}}},
        {"texture generation",
         [](StateCounts &t) {
             pfTexGen *a = t.keep(pfNewTGen(nullptr));
             pfTGenMode(a, 0, GL_OBJECT_PLANE);
             // The second application of the same object is a call only.
             pfApplyTGen(a);
             pfApplyTGen(a);
         },
         {{PFSTATS_M_TEXGEN, {2, 1}}}},
        {"textures",
         [](StateCounts &t) {
             pfTexture *a = t.keep(pfNewTex(nullptr)), *b = t.keep(pfNewTex(nullptr));
             pfTexImage(a, texels4(16), 4, 4, 4, 1);
             pfTexImage(b, texels4(16), 4, 4, 4, 1);
             // a, b, b, a gives four calls. Only the repeat of b leaves the state as it was, so
             // there are three changes.
             pfApplyTex(a);
             pfApplyTex(b);
             pfApplyTex(b);
             pfApplyTex(a);
         },
         {{PFSTATS_M_TEXTURES, {4, 3}}}},
        {"texture reloads",
         [](StateCounts &t) {
             pfTexture *a = t.keep(pfNewTex(nullptr));
             pfTexImage(a, texels4(16), 4, 4, 4, 1);
             // In reload mode both applications load the texture, though only the first is a
             // change.
             pfTexLoadMode(a, PFTEX_LOAD_LIST, PFTEX_LIST_RELOAD);
             pfApplyTex(a);
             pfApplyTex(a);
         },
         // Two loads of a 4 x 4 texture of 4 bytes a texel, a third more
         // for its mipmaps: 85 bytes each.
         {{PFSTATS_M_TEXTURES, {2, 1}}, {PFSTATS_M_TEXLOADS, {0, 2}}, {PFSTATS_M_TEXBYTES, {0, 170}}}},
    };
    for (const Case &c : cases) {
        // Each case starts from a cleared record so that counts from the previous case do not
        // carry over.
        s->clear(0xffff);
        // 0x1 is the render class, the only class enabled in SetUp.
        ASSERT_EQ(s->pr_open(PFSTATS_RENDER), 0x1u);
        c.run(*this);
        // Closed before checking, so that checkModes sees values no later call can still alter.
        pfStats::pr_close(PFSTATS_RENDER);
        checkModes(c.want, c.what);
        // Closed, nothing counts.
        s->clear(0xffff);
        c.run(*this);
        checkModes({}, std::string(c.what) + " after close");
    }
}

// A toolkit data block of n floats.
float *floats(std::initializer_list<float> v)
{
    // Toolkit memory, because the geoset takes the block as its attribute list.
    auto *p = static_cast<float *>(pfMalloc(v.size() * sizeof(float), nullptr));
    size_t i = 0;
    for (float f : v)
        p[i++] = f;
    return p;
}

TEST_F(StateCounts, AKnownDrawingGivesExactGeometryAndGeostateCounts)
{
    pfMaterial *ma = keep(pfNewMtl(nullptr)), *mb = keep(pfNewMtl(nullptr));
    pfMtlColor(mb, PFMTL_DIFFUSE, 0.0f, 1.0f, 0.0f);
    pfGeoState *ga = keep(pfNewGState(nullptr)), *gb = keep(pfNewGState(nullptr));
    pfGStateAttr(ga, PFSTATE_FRONTMTL, ma);
    pfGStateAttr(gb, PFSTATE_FRONTMTL, mb);
    pfList *table = keep(pfNewList(sizeof(void *), 2, nullptr));
    table->add(ga);
    table->add(gb);
    // With the table in place, a geoset can name its geostate by index: index 1 is gb.
    pfApplyGStateTable(table);

    // Two triangles with a colour per vertex, under geostate a.
    pfGeoSet *tris = keep(pfNewGSet(nullptr));
    pfGSetPrimType(tris, PFGS_TRIS);
    pfGSetNumPrims(tris, 2);
    pfGSetAttr(tris, PFGS_COORD3, PFGS_PER_VERTEX,
               floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0}), nullptr);
    pfGSetAttr(tris, PFGS_COLOR4, PFGS_PER_VERTEX,
               floats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}), nullptr);
    pfGSetGState(tris, ga);
    // Three uncoloured points under geostate 1 of the table.
    pfGeoSet *points = keep(pfNewGSet(nullptr));
    pfGSetPrimType(points, PFGS_POINTS);
    pfGSetNumPrims(points, 3);
    pfGSetAttr(points, PFGS_COORD3, PFGS_PER_VERTEX, floats({0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0}), nullptr);
    // By index rather than by pointer, so the draw counts a table lookup.
    pfGSetGStateIndex(points, 1);

    ASSERT_EQ(s->pr_open(PFSTATS_RENDER), 0x1u);
    pfVec4 black(0.0f, 0.0f, 0.0f, 1.0f);
    // One clear of both buffers; it is the only clear counted.
    pfClear(0x3, &black); // colour and depth
    pfDrawGSet(tris);   // geostate a applied
    pfDrawGSet(tris);   // a is still in force: skipped
    pfDrawGSet(points); // geostate b, found through the table
    pfDrawGSet(tris);   // a again
    pfStats::pr_close(PFSTATS_RENDER);

    const float *g = s->vals.geom.g;
    const struct {
        int k;
        float v;
    } want[] = {
        {PFSTATS_G_GSETS, 4},
        {PFSTATS_G_CBIND + PFGS_OFF, 1},
        {PFSTATS_G_CBIND + PFGS_PER_VERTEX, 3},
        {PFSTATS_G_NBIND + PFGS_OFF, 4},
        {PFSTATS_G_TBIND + PFGS_OFF, 4},
        {PFSTATS_G_PFPRIMS + PFGS_TRIS, 6},
        {PFSTATS_G_GLPRIMS + PFGS_TRIS, 6},
        {PFSTATS_G_PFPRIMS + PFGS_POINTS, 3},
        {PFSTATS_G_GLPRIMS + PFGS_POINTS, 3},
        {PFSTATS_G_VERTS, 21},
        // Only the first count of the set walks it and counts colours.
        {PFSTATS_G_COLORS, 6},
        {PFSTATS_G_CLEARS, 1},
        {PFSTATS_G_TRIS, 6},
        {PFSTATS_G_POINTS, 3},
        {PFSTATS_G_GLTOTAL, 9},
        {PFSTATS_G_PRIMS_PER_GSET, 9.0f / 4.0f},
        {PFSTATS_G_PRIMS_PER_GSTATE, 3},
        {PFSTATS_G_GSETS_PER_GSTATE, 4.0f / 3.0f},
    };
    // Every geometry value is compared, so those not listed must be 0. Traced: four draws; three
    // of two triangles give 6 triangles and 18 vertices, and the points add 3 of each, for 21
    // vertices and 9 primitives. 9 over 4 sets gives 9/4, 9 over 3 geostate applications gives 3,
    // and 4 over 3 gives 4/3.
    for (int k = 0; k < PFSTATS_G_NUM; k++) {
        float expect = 0.0f;
        for (auto w : want)
            if (w.k == k)
                expect = w.v;
        EXPECT_EQ(g[k], expect) << "geometry value " << k;
    }
    const pfStatsValState &st = s->vals.st;
    // a, b and a again: the second triangle draw found a in force. Only the points went through
    // the table.
    EXPECT_EQ(st.gstateApplies, 3.0f);
    EXPECT_EQ(st.gstateIndexes, 1.0f);
    EXPECT_EQ(st.state[PFSTATS_S_GSTATES], 3.0f);
    EXPECT_EQ(st.state[PFSTATS_S_GSINDEXES], 1.0f);
    // Each application brings its material; the uncoloured points switch
    // to flat shading and the coloured triangles back.
    checkModes({{PFSTATS_M_MATERIAL, {3, 3}}, {PFSTATS_M_SHADEMODEL, {2, 2}}}, "drawing");
}

// Only the two draws made while the render class is open count; the third adds nothing.
TEST_F(StateCounts, HighlightedDrawingCountsEachSet)
{
    pftest::GSet tris(PFGS_TRIS, 2);
    pfHighlight *hl = keep(pfNewHlight(nullptr));
    // A missing-window failure is not asserted here; GSet draws highlight-only without a GL check.
    s->pr_open(PFSTATS_RENDER);
    tris->pr_drawHlightOnly(hl);
    tris->pr_drawHlightOnly(hl);
    pfStats::pr_close(PFSTATS_RENDER);
    tris->pr_drawHlightOnly(hl);
    EXPECT_EQ(s->vals.geom.g[PFSTATS_G_HLIGHTED], 2.0f);
}

TEST_F(StateCounts, CallsPlayedFromADisplayListCountWhereTheListPlays)
{
    pfMaterial *ma = keep(pfNewMtl(nullptr)), *mb = keep(pfNewMtl(nullptr));
    pfMtlColor(mb, PFMTL_DIFFUSE, 0.0f, 1.0f, 0.0f);
    auto *dl = keep(new pfDispList(PFDL_FLAT, 256));
    // While the list records, the stats open and close are stored as commands instead of taking
    // effect, so nothing counts during recording.
    dl->open();
    s->open(PFSTATS_RENDER);
    pfApplyMtl(ma);
    pfApplyMtl(mb);
    pfPushMatrix();
    pfTranslate(1.0f, 0.0f, 0.0f);
    pfPopMatrix();
    pfStats::close(PFSTATS_RENDER);
    // Recorded after the close command, so at play time this application falls outside the open
    // span.
    pfApplyMtl(ma);
    pfDispList::close();
    EXPECT_EQ(pfGetCurStats(), nullptr);

    // Playing the list opens the record, counts the two materials and the matrix calls, then
    // closes it, leaving no current record.
    dl->draw();
    EXPECT_EQ(pfGetCurStats(), nullptr);
    checkModes({{PFSTATS_M_MATERIAL, {2, 2}}}, "played");
    const float *x = s->vals.st.xform;
    EXPECT_EQ(x[PFSTATS_X_PUSH], 1.0f);
    EXPECT_EQ(x[PFSTATS_X_TRANSLATE], 1.0f);
    EXPECT_EQ(x[PFSTATS_X_POP], 1.0f);
}

} // namespace
