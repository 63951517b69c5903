// The element player's effect on OpenGL, read back with glGet* in a child
// that has a window of its own: face culling, clip planes, the fog stack
// and the billboard's matrix pushes.
#include <gtest/gtest.h>

#include "dlisttest.h"
#include "kerntest.h"
#include "misctest.h"

#include "prfog.h"
#include "prstate.h"
#include "statetok.h"

#include <GL/gl.h>

#include <functional>
#include <vector>

using dltest::SpyChan;

namespace {

// Plays lists on a spy channel in a child with a GL context; the body
// returns nothing and its expectations decide the child's status.
int playInChild(const std::function<void(SpyChan *)> &body)
{
    // The body runs in a child that owns a GL window; the status returned from here is what the
    // parent's EXPECT_EQ(..., 0) checks.
    return misctest::drawInChild([&](pftest::GLWindow &) {
        // The buffer record starts from its defaults, and the lists' buffer queries are routed to
        // it, as in the list tests without drawing.
        dltest::buffers() = dltest::Buffers{};
        _ksDListBufInfoHook(dltest::bufInfo);
        auto *chan = new SpyChan();
        body(chan);
        // HasFailure covers every expectation made so far in this child, so one failed check
        // anywhere in the body turns the status to 1.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
}

// A configured list of the given elements on the channel, ready to draw.
ksDispList *ready(SpyChan *chan, const std::vector<std::pair<int, void *>> &elems)
{
    ksDispList *dl = ksNewDList();
    for (const auto &e : elems)
        ksAddDListElem(dl, e.first, e.second);
    // On request, the list plays only when drawDList is called, so each test decides exactly when
    // GL state changes.
    dl->addChan(chan, KSDL_ONREQUEST);
    // Configure must come before update: a channel record still waiting for configuration is never
    // set up, and update builds the buffer copy the player reads.
    dl->configure();
    dl->update();
    return dl;
}

GLint integer(GLenum which)
{
    // A query that leaves the value untouched shows as -1 rather than as leftover stack contents.
    GLint v = -1;
    glGetIntegerv(which, &v);
    return v;
}

TEST(DListGL, FaceCullingFollowsTheModeInEffect)
{
    EXPECT_EQ(playInChild([](SpyChan *chan) {
                  const struct {
                      int elem;
                      GLenum before;
                      GLboolean enabled;
                      GLenum after;
                  } cases[] = {
                      {KSDL_BACKFACETRUE, GL_FRONT, GL_TRUE, GL_FRONT_AND_BACK},
                      {KSDL_BACKFACETRUE, GL_BACK, GL_TRUE, GL_BACK},
                      {KSDL_BACKFACEFALSE, GL_FRONT_AND_BACK, GL_TRUE, GL_FRONT},
                      {KSDL_BACKFACEFALSE, GL_BACK, GL_FALSE, GL_BACK},
                  };
                  // Switching back faces on adds GL_BACK to the face mode (GL_FRONT becomes
                  // GL_FRONT_AND_BACK). Switching them off removes it (GL_FRONT_AND_BACK becomes
                  // GL_FRONT), and turns culling off when only back faces were culled.
                  for (const auto &c : cases) {
                      ksDispList *dl = ready(chan, {{c.elem, nullptr}});
                      // Culling starts off for every case, so the enabled state read afterwards
                      // comes from the element alone.
                      glDisable(GL_CULL_FACE);
                      glCullFace(c.before);
                      // 1 means the list had a record for this channel and was played.
                      EXPECT_EQ(dl->drawDList(chan), 1);
                      EXPECT_EQ(glIsEnabled(GL_CULL_FACE), c.enabled) << c.elem << " " << c.before;
                      EXPECT_EQ(GLenum(integer(GL_CULL_FACE_MODE)), c.after) << c.elem << " " << c.before;
                  }
              }),
              0);
}

TEST(DListGL, ClipPlaneMasksSwitchTheirPlanesOnAndOff)
{
    EXPECT_EQ(playInChild([](SpyChan *chan) {
                  // Bit i of a mask names plane i. 0x21 sets bits 0 and 5, so planes 0 and 5 go
                  // on. 0x03 clears bits 0 and 1, so afterwards only plane 5 stays on.
                  int on = 0x21, off = 0x03;
                  float plane[4] = {0, 0, 1, -2};
                  ksDispList *dl = ready(chan, {{KSDL_CLIPPLANE5, plane}, {KSDL_CLIPPLANEON, &on}});
                  dl->drawDList(chan);
                  std::vector<int> enabled;
                  for (int i = 0; i < 6; i++)
                      enabled.push_back(glIsEnabled(GLenum(GL_CLIP_PLANE0 + i)));
                  EXPECT_EQ(enabled, (std::vector<int>{1, 0, 0, 0, 0, 1}));
                  GLdouble eq[4];
                  glGetClipPlane(GL_CLIP_PLANE5, eq);
                  // Only the z and w terms of the plane equation are compared.
                  EXPECT_EQ(eq[2], 1.0);
                  EXPECT_EQ(eq[3], -2.0);

                  ready(chan, {{KSDL_CLIPPLANEOFF, &off}})->drawDList(chan);
                  enabled.clear();
                  for (int i = 0; i < 6; i++)
                      enabled.push_back(glIsEnabled(GLenum(GL_CLIP_PLANE0 + i)));
                  EXPECT_EQ(enabled, (std::vector<int>{0, 0, 0, 0, 0, 1}));
              }),
              0);
}

TEST(DListGL, CulledFogListTurnsFogOff)
{
    EXPECT_EQ(playInChild([](SpyChan *chan) {
                  float xyz[3] = {0, 0, 0};
                  const struct {
                      int first;
                      int fogAfter;
                  } cases[] = {{KSDL_FOG, 0}, {KSDL_TRANSLATE, 1}};
                  // A disabled list culled on the channel still draws, returning 1. When its first
                  // element is a fog, fog is turned off; after a translate first, fog stays
                  // enabled.
                  for (const auto &c : cases) {
                      ksDispList *dl = ready(chan, {{c.first, c.first == KSDL_FOG ? nullptr : xyz}});
                      ksProp(dl, KSDL_ENABLED, 0);
                      ksDispList::cull(chan, dl->getDChan(chan));
                      pfEnable(PFENABLE_FOG);
                      EXPECT_EQ(dl->drawDList(chan), 1);
                      EXPECT_EQ(pfGetEnable(PFENABLE_FOG), c.fogAfter) << c.first;
                  }
                  // A list never added to the channel has no record for it, so drawDList returns
                  // 0.
                  EXPECT_EQ(ksNewDList()->drawDList(chan), 0) << "no record for the channel";
              }),
              0);
}

TEST(DListGL, FogStackGivesBackFogsInReverse)
{
    EXPECT_EQ(playInChild([](SpyChan *chan) {
                  pfFog *a = pfNewFog(nullptr), *b = pfNewFog(nullptr);
                  ksDispList *push = ready(chan, {{KSDL_PUSHFOG, nullptr}});
                  ksDispList *pop = ready(chan, {{KSDL_POPFOG, nullptr}});
                  // Each push saves the fog applied at that moment, so the stack holds a, b, a
                  // from bottom to top.
                  for (pfFog *f : {a, b, a}) {
                      pfApplyFog(f);
                      push->drawDList(chan);
                  }
                  pfFog *other = pfNewFog(nullptr);
                  pfApplyFog(other);
                  std::vector<pfFog *> applied;
                  // Three pops give the fogs back top first (a, b, a). The fourth pop finds the
                  // stack empty and leaves a current.
                  for (int i = 0; i < 4; i++) {
                      pop->drawDList(chan);
                      applied.push_back(pfGetCurFog());
                  }
                  EXPECT_EQ(applied, (std::vector<pfFog *>{a, b, a, a})) << "an empty stack changes nothing";
              }),
              0);
}

TEST(DListGL, BillboardPushesOnlyOutsideTheListsOwnPushes)
{
    EXPECT_EQ(playInChild([](SpyChan *chan) {
                  int option = 3;
                  float away[3] = {10, 20, 0};
                  // Whether the modelview is a plain move by (x, y, 0).
                  auto movedBy = [](float x, float y) {
                      float m[16];
                      glGetFloatv(GL_MODELVIEW_MATRIX, m);
                      // The matrix is column-major: the diagonal and off-diagonal terms test for
                      // no turn or scale, and m[12..14] hold the move.
                      return m[0] == 1 && m[5] == 1 && m[10] == 1 && m[1] == 0 && m[4] == 0 && m[12] == x &&
                             m[13] == y && m[14] == 0;
                  };
                  glMatrixMode(GL_MODELVIEW);
                  glLoadIdentity();
                  // Depth is taken with a fresh identity on top; every case is measured against
                  // it.
                  const GLint depth = integer(GL_MODELVIEW_STACK_DEPTH);

                  // At the eye nothing moves and the matrix mode in effect
                  // comes back.
                  ksDispList *still = ready(chan, {{KSDL_BILLBOARD, &option}});
                  // The texture mode is selected before playing, to show that the billboard
                  // restores whatever mode was in effect.
                  glMatrixMode(GL_TEXTURE);
                  still->drawDList(chan);
                  EXPECT_EQ(integer(GL_MATRIX_MODE), GL_TEXTURE);
                  glMatrixMode(GL_MODELVIEW);
                  EXPECT_TRUE(movedBy(0, 0));
                  EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), depth);

                  const struct {
                      std::vector<std::pair<int, void *>> elems;
                      GLint leftPushed;
                  } cases[] = {
                      // Away from the eye: one push of its own, popped at the end.
                      {{{KSDL_TRANSLATE, away}, {KSDL_BILLBOARD, &option}}, 0},
                      // Inside the list's own push: no push of its own.
                      {{{KSDL_PUSHMAT, nullptr}, {KSDL_TRANSLATE, away}, {KSDL_BILLBOARD, &option}}, 1},
                  };
                  for (const auto &c : cases) {
                      // Each case starts from identity, so any move or turn seen afterwards comes
                      // from the list.
                      glLoadIdentity();
                      ready(chan, c.elems)->drawDList(chan);
                      EXPECT_EQ(integer(GL_MATRIX_MODE), GL_MODELVIEW);
                      EXPECT_EQ(integer(GL_MODELVIEW_STACK_DEPTH), depth + c.leftPushed);
                      // In the first case the billboard's own push is popped, which leaves the
                      // translate in place. In the second, the list's unpopped push holds the
                      // billboard's turn, so the matrix is no longer a plain move.
                      EXPECT_EQ(movedBy(10, 20), c.leftPushed == 0) << "popped back, or turned inside the push";
                      // Pops whatever the list left pushed, so the next case starts at the
                      // baseline depth.
                      while (integer(GL_MODELVIEW_STACK_DEPTH) > depth)
                          glPopMatrix();
                  }
              }),
              0);
}

} // namespace
