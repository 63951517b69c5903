// Text nodes: the string list and its refusals, the bound, what the node
// leaves alone (masks, intersection, writing), the references its copies
// hold, and a string of '#' drawn through the cull (Xvfb).
#include "nodedraw.h"
#include "pfscene.h"
#include "pfstring.h"
#include "text.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

// Before the first string loads the default font.
const int pathSet = setenv("PFPATH", PF_FONT_DIR, 1);

using pftest::N;

pfString *newString(const char *text)
{
    (void)pathSet;
    // Strings are placed in the shared arena.
    auto *s = new (_pfSharedArena) pfString;
    // The font is set before the text.
    s->setFont(pfString::defaultFont);
    s->setString(text);
    return s;
}

TEST(Text, TheStringList)
{
    auto *t = new pfText;
    pfString *a = newString("a"), *b = newString("b"), *c = newString("c");
    // Each step gives a call, the result it must return and the one notice it must raise, if any.
    struct Step {
        std::function<int()> call;
        int result;
        const char *message; // null: none
    } steps[] = {
        {[&] { return t->nb_insertString(0, a); }, 1, nullptr},
        {[&] { return t->nb_insertString(1, b); }, 1, nullptr},
        {[&] { return t->nb_insertString(3, c); }, -1, "pfInsertString: Bad index 3."},
        {[&] { return t->nb_insertString(-1, c); }, -1, "pfInsertString: Bad index -1."},
        {[&] { return t->nb_insertString(0, nullptr); }, -1, "pfInsertString(): Bad pfString.\n"},
        {[&] { return t->nb_addString(nullptr); }, -1, "pfAddString(): Bad pfString.\n"},
        {[&] { return t->nb_removeString(c); }, 0, nullptr},
        {[&] { return t->nb_removeString(nullptr); }, -1, "pfRemoveString(): Bad pfString.\n"},
        {[&] { return t->nb_replaceString(c, a); }, 0, nullptr},
        {[&] { return t->nb_replaceString(nullptr, a); }, -1, "pfReplaceString() Bad old pfString 0x0."},
        {[&] { return t->nb_replaceString(a, nullptr); }, -1, "pfReplaceString() Bad new pfString 0x0."},
        {[&] { return t->nb_replaceString(a, c); }, 1, nullptr},
        {[&] { return t->nb_addString(b); }, 1, nullptr},
    };
    for (size_t k = 0; k < sizeof steps / sizeof steps[0]; k++) {
        // A fresh capture per step counts only that step's notices.
        pftest::NotifyCapture cap;
        EXPECT_EQ(steps[k].call(), steps[k].result) << "step " << k;
        if (steps[k].message) {
            ASSERT_EQ(cap.count(), 1u) << "step " << k;
            EXPECT_EQ(cap.texts()[0], steps[k].message);
        } else {
            EXPECT_EQ(cap.count(), 0u) << "step " << k;
        }
    }
    ASSERT_EQ(t->getNumStrings(), 3);
    EXPECT_EQ(t->getString(0), c);
    EXPECT_EQ(t->getString(1), b);
    EXPECT_EQ(t->getString(2), b);
    // Dropping to zero references did not free a, since its count can still be read.
    EXPECT_EQ(pfMemory::getRef(a), 0) << "replaced, not deleted";
    EXPECT_EQ(pfMemory::getRef(b), 2) << "listed twice, two references";
    // A copy holds its own references.
    pftest::cleanForFrame(t);
    pftest::handOff();
    // Four: two for the original's two entries and two held by the other buffer's copy.
    EXPECT_EQ(pfMemory::getRef(b), 4);
    t->nb_removeString(b);
    pftest::handOff();
    // Removing one b and handing off leaves one reference in each buffer.
    EXPECT_EQ(pfMemory::getRef(b), 2);
}

TEST(Text, BoundMasksIntersectionAndWriting)
{
    auto *t = new pfText;
    _pfSphere s;
    pfGetNodeBSphere(t, &s);
    EXPECT_EQ(s.radius, -1.0f) << "no strings, an empty sphere";
    // The text node ignores the mask; the loop below finds all three masks still 0xffffffff.
    pfNodeTravMask(t, PFTRAV_CULL, 0x1, PFTRAV_SELF, PF_SET);
    for (int w : {PFTRAV_ISECT, PFTRAV_CULL, PFTRAV_DRAW})
        EXPECT_EQ(pfGetNodeTravMask(t, w), 0xffffffffu);
    // Writing a text node prints nothing.
    EXPECT_EQ(pftest::printed(t), "");

    // The same hits with and without a text node beside the quad.
    void *with = pfNewGroup(), *without = pfNewGroup();
    void *quad = pftest::geodeWith(pftest::makeQuad());
    t->nb_addString(newString("###"));
    pfAddChild(with, t);
    pfAddChild(with, quad);
    // The same quad sits under both groups, so only the text node differs.
    pfAddChild(without, quad);
    for (void *root : {with, without}) {
        _pfSegSet set = pftest::segSet({pftest::segment(0, -5, 0, 0, 1, 0, 10)});
        pfHit **hits[32] = {};
        // One hit either way: the text node adds no hit and hides none.
        EXPECT_EQ(pfNodeIsectSegs(root, &set, hits), 1);
    }
}

// A string of '#' in the default font lights pixels inside its projected
// box and none left of it.
TEST(Text, AStringDrawsThroughTheCull)
{
    auto *t = new pfText;
    pfString *s = newString("###");
    t->nb_addString(s);
    _pfBox box;
    s->getBBox(&box);
    // An empty box here means the font was not found, and nothing below could be checked.
    ASSERT_LT(box.min[0], box.max[0]) << "the default font must be found";
    // drawInChild hands back the failure count, which must be 0.
    EXPECT_EQ(pftest::drawInChild([&](pftest::GLWindow &win) {
                  pftest::EyeView v;
                  v.load();
                  pfCuller culler;
                  v.cull(culler, t);
                  // One unit at the origin is about 31 pixels; rows grow
                  // upward like z.
                  const int x0 = 128 + static_cast<int>(31.0f * box.min[0]) + 1;
                  const int x1 = 128 + static_cast<int>(31.0f * box.max[0]) - 1;
                  const int y0 = 128 + static_cast<int>(31.0f * box.min[2]) + 1;
                  const int y1 = 128 + static_cast<int>(31.0f * box.max[2]) - 1;
                  int lit = 0;
                  for (int y = y0; y <= y1; y++)
                      for (int x = x0; x <= x1; x++)
                          lit += pftest::black(win.pixel(x, y)) ? 0 : 1;
                  // One failure if nothing in the box is lit.
                  int f = lit > 0 ? 0 : 1;
                  if (!lit)
                      fprintf(stderr, "nothing lit in (%d, %d)-(%d, %d)\n", x0, y0, x1, y1);
                  // A pixel 20 left of the box, halfway up, must stay black.
                  f += pftest::expectPixel(win, x0 - 20, (y0 + y1) / 2, pftest::black, "left of the string");
                  return f;
              }),
              0);
}

} // namespace
