// The pfWindow object: defaults, attributes, selection by index, share
// groups, copies and the hand-over of changes, and the flat functions'
// null checks. Nothing here opens a window.
#include <gtest/gtest.h>
// After gtest: X defines None as a macro.
#include "pftest.h"
#include "wintest.h"

#include <cstring>
#include <string>

namespace {

// A heap window deleted at the end of the scope.
struct Win {
    // Each Win owns one window made by pfNewWin with a null argument and deletes it through
    // pfMemory::checkDelete at scope end. Members are reached through operator->, and the flat pf*
    // functions take the raw pointer w.
    pfWindow *w = pfNewWin(nullptr);
    ~Win() { pfMemory::checkDelete(w); }
    pfWindow *operator->() const { return w; }
};

// Fresh windows report -1 for origin, size, aspect and screen, meaning not yet set. The type word
// is 0x200 and the mode word is 0x11, which by the table in TypeAndModes is TRACK_SIZE (0x1) plus
// ORIGIN_LOWER_LEFT (0x10). That is why those two modes read 1 and NO_BORDER reads 0.
TEST(WindowObject, Defaults)
{
    Win win;
    EXPECT_EQ(win->getIndex(), PFWIN_INDEX_SELF);
    EXPECT_EQ(win->getWinType(), 0x200u);
    EXPECT_EQ(win->mode, 0x11u);
    // Only six of the eight slots are filled, as origin, size and aspect pairs, and the loop
    // checks indices 0 to 5.
    int v[8];
    pfGetWinOrigin(win.w, &v[0], &v[1]);
    pfGetWinSize(win.w, &v[2], &v[3]);
    pfGetWinAspect(win.w, &v[4], &v[5]);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(v[i], -1) << i;
    EXPECT_EQ(pfGetWinScreen(win.w), -1);
    EXPECT_EQ(pfGetWinWSWindow(win.w), 0u);
    EXPECT_EQ(pfIsWinOpen(win.w), 0);
    // With no window list and the index at PFWIN_INDEX_SELF, the selected window is the window
    // itself.
    EXPECT_EQ(pfGetWinSelect(win.w), win.w);
    EXPECT_EQ(win->getGLHandle(), -1);
    EXPECT_STREQ(pfGetWinName(win.w), "");
    // The graphics description exists before any open. Its types stay -1 until a context has been
    // read.
    ASSERT_NE(win->gfx, nullptr);
    EXPECT_EQ(win->gfx->gfxType, -1);
    EXPECT_EQ(win->gfx->texType, -1);
    EXPECT_EQ(win->gfx->glExt, -1);
    EXPECT_EQ(win->gfx->machType, 0);
    EXPECT_EQ(pfGetWinMode(win.w, PFWIN_TRACK_SIZE), 1);
    EXPECT_EQ(pfGetWinMode(win.w, PFWIN_ORIGIN_LOWER_LEFT), 1);
    EXPECT_EQ(pfGetWinMode(win.w, PFWIN_NO_BORDER), 0);
}

TEST(WindowObject, TypeAndModes)
{
    Win win;
    {
        pftest::NotifyCapture cap;
        // 0x205 is stored as 0x200 with a warning, so the low bits are dropped. The type change is
        // still marked in modified.
        win->setWinType(0x205);
        EXPECT_EQ(win->getWinType(), 0x200u);
        EXPECT_TRUE(win->modified & PFWIN_MOD_TYPE);
        EXPECT_TRUE(cap.contains("pfWindow::setWinType() -- possibly bad type mask 0x205"));
    }
    // Each mode token is paired with the bit it owns in the mode word. Every bit is set and then
    // cleared again, so no case leaves a bit behind for the next one.
    struct Case {
        int token;
        uint32_t bit;
    } cases[] = {{PFWIN_TRACK_SIZE, 0x1}, {PFWIN_WM_DELETE, 0x4}, {PFWIN_ORIGIN_LOWER_LEFT, 0x10},
                 {PFWIN_OVERLAY, 0x8},    {PFWIN_NO_BORDER, 0x40}};
    for (const Case &c : cases) {
        win->setMode(c.token, 1);
        EXPECT_EQ(win->mode & c.bit, c.bit) << c.token;
        EXPECT_EQ(win->getMode(c.token), 1);
        win->setMode(c.token, 0);
        EXPECT_EQ(win->mode & c.bit, 0u) << c.token;
    }

    // Overlay mode is refused on an overlay window; the mode word stays but
    // the change is still marked.
    win->setWinType(0x600);
    // This is taken after the switch to the overlay type 0x600, and modified is zeroed, so the
    // checks below see only what the refused setMode does.
    uint32_t before = win->mode;
    win->modified = 0;
    pftest::NotifyCapture cap;
    win->setMode(PFWIN_OVERLAY, 1);
    EXPECT_EQ(win->mode, before);
    EXPECT_EQ(win->modified, static_cast<uint32_t>(PFWIN_MOD_MODE));
    // Token 6 is no mode. setMode warns and changes nothing, and getMode warns and answers 0. The
    // expected texts must match the warnings character for character.
    win->setMode(6, 1);
    EXPECT_EQ(win->getMode(6), 0);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfWindow::setMode() - can't set overlay mode on overlay windows",
                                                     "pfWindw::setMode() - - bad mode 6",
                                                     "pfWindow::getMode() - bad mode 6"}));
    // With a null window, getMode's flat form answers -1 instead of a mode value.
    EXPECT_EQ(pfGetWinMode(nullptr, PFWIN_TRACK_SIZE), -1);
}

TEST(WindowObject, NamesAreCutAndCompareAsStrings)
{
    Win a, b;
    // Setting a long name and then a short one checks that compare reads only up to the current
    // name's end. Bytes left over from the longer name must not count.
    a->setName("a rather long window name");
    a->setName("ab");
    b->setName("ab");
    // No tail of the longer name may make equal names differ.
    EXPECT_EQ(a->compare(b.w), 0);
    b->setName("ac");
    // Ordering follows the characters: "ab" sorts before "ac", giving -1 one way and 1 the other.
    EXPECT_EQ(a->compare(b.w), -1);
    EXPECT_EQ(b->compare(a.w), 1);

    // A 400-character name is cut to 255 characters, and a null name reads back as the empty
    // string.
    std::string longName(400, 'x');
    a->setName(longName.c_str());
    EXPECT_EQ(strlen(a->getName()), 255u);
    a->setName(nullptr);
    EXPECT_STREQ(a->getName(), "");
}

TEST(WindowObject, IndexSelectsAWindowListMember)
{
    Win win, m0, m1;
    // Without a list an index selects nothing and changes nothing.
    win->setIndex(1);
    EXPECT_EQ(win->getIndex(), PFWIN_INDEX_SELF);

    // The third list element is a pfList, not a window, so index 2 is refused. Index 7 lies past
    // the three elements and gets the same refusal. In both cases the index and the selection stay
    // at 1.
    pfList *list = new (nullptr) pfList(4, 4);
    pfList *notAWindow = new (nullptr) pfList(4, 1);
    list->add(m0.w);
    list->add(m1.w);
    list->add(notAWindow);
    win->setWinList(list);
    // Handing the list to the window takes one reference on it.
    EXPECT_EQ(list->getRef(), 1);

    win->setIndex(1);
    EXPECT_EQ(win->getIndex(), 1);
    EXPECT_EQ(win->getSelect(), m1.w);
    EXPECT_EQ(win->selected, m1.w);
    EXPECT_TRUE(win->modified & PFWIN_MOD_INDEX);

    pftest::NotifyCapture cap;
    win->setIndex(2);
    win->setIndex(7);
    EXPECT_EQ(win->getIndex(), 1);
    EXPECT_EQ(win->selected, m1.w);
    EXPECT_EQ(cap.texts(),
              (std::vector<std::string>{"pfWindow::setIndex() - list element 2 is not a pfWindow - can't select.",
                                        "pfWindow::setIndex() - list element 7 is not a pfWindow - can't select."}));

    // The index goes back to SELF before the list is dropped, so that selected points at the
    // window again. The non-window element is deleted by the test itself.
    win->setIndex(PFWIN_INDEX_SELF);
    EXPECT_EQ(win->selected, win.w);
    win->setWinList(nullptr);
    pfMemory::checkDelete(notAWindow);
}

// Each window gets an extra reference up front. When a window is let go of, its count falls back
// to 1 rather than to 0, and the unrefs at the end return each count to 0 before the Win wrappers
// delete them.
TEST(WindowObject, OverlayAndStatisticsWindowsHoldOneReferenceEach)
{
    Win win, ov1, ov2, st;
    ov1->ref();
    ov2->ref();
    st->ref();
    win->setOverlayWin(ov1.w);
    EXPECT_EQ(ov1->getRef(), 2);
    // The previous overlay window is let go of.
    win->setOverlayWin(ov2.w);
    EXPECT_EQ(ov1->getRef(), 1);
    EXPECT_EQ(ov2->getRef(), 2);
    win->setStatsWin(st.w);
    // Naming the window as its own statistics window releases st and takes no reference on the
    // window itself, so its count stays 0.
    win->setStatsWin(win.w);
    EXPECT_EQ(st->getRef(), 1);
    EXPECT_EQ(win->getRef(), 0);
    // Dropping the overlay window turns overlay mode off.
    win->setMode(PFWIN_OVERLAY, 1);
    win->setOverlayWin(nullptr);
    EXPECT_EQ(win->getMode(PFWIN_OVERLAY), 0);
    EXPECT_EQ(ov2->getRef(), 1);
    ov1->unref();
    ov2->unref();
    st->unref();
}

TEST(WindowObject, AttachingMergesGroupsWithOneReferencePerMember)
{
    // Raw pointers are used so the windows can be deleted one by one, in a chosen order, in the
    // middle of the test.
    pfWindow *w[4];
    for (auto &p : w)
        p = pfNewWin(nullptr);
    ASSERT_EQ(w[0]->attach(w[1]), 0);
    ASSERT_EQ(w[2]->attach(w[3]), 0);
    pfList *g = w[0]->shareGroup;
    ASSERT_NE(g, nullptr);
    // Two members, two references: the share list holds one reference per window in it.
    EXPECT_EQ(g->getRef(), 2);

    // Attaching across groups moves w[2] and w[3] into w[0]'s list. The loop then checks that each
    // of the four appears exactly once and points at that list.
    EXPECT_EQ(w[0]->attach(w[2]), 0);
    EXPECT_EQ(g->getNum(), 4);
    for (pfWindow *p : w) {
        EXPECT_EQ(p->shareGroup, g);
        int seen = 0;
        for (int i = 0; i < g->getNum(); i++)
            seen += g->get(i) == p;
        EXPECT_EQ(seen, 1);
    }
    EXPECT_EQ(g->getRef(), 4);
    // Attaching within one group changes nothing.
    EXPECT_EQ(w[3]->attach(w[1]), 0);
    EXPECT_EQ(g->getNum(), 4);

    // Members leave as they go; the list lives while any remains.
    pfMemory::checkDelete(w[1]);
    EXPECT_EQ(g->getNum(), 3);
    EXPECT_EQ(g->getRef(), 3);
    pfMemory::checkDelete(w[0]);
    pfMemory::checkDelete(w[3]);
    EXPECT_EQ(g->getRef(), 1);
    EXPECT_EQ(g->get(0), w[2]);
    pfMemory::checkDelete(w[2]);
}

TEST(WindowObject, AttachChecksScreensAndSharesAttributes)
{
    Win a, b, c;
    a->screen = 0;
    b->screen = 1;
    pftest::NotifyCapture cap;
    // The screens differ (0 against 1), so attach refuses with -1. A null window is refused the
    // same way.
    EXPECT_EQ(a->attach(b.w), -1);
    EXPECT_EQ(a->attach(nullptr), -1);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfWindow::attach: window screens don't match: 0 1",
                                                     "pfWindow::attach() - Null pfWindow."}));
    // A window without a screen takes the other's.
    EXPECT_EQ(c->attach(b.w), 0);
    EXPECT_EQ(c->screen, 1);

    // Members sharing the context all take a new one set on any of them.
    c->setShare(PFWIN_SHARE_GLCXT | PFWIN_SHARE_MODE);
    EXPECT_EQ(b->getShare(), static_cast<unsigned>(PFWIN_SHARE_GLCXT | PFWIN_SHARE_MODE));
    auto ctx = reinterpret_cast<GLXContext>(0x1234);
    c->setGLCxt(ctx);
    EXPECT_EQ(b->context, ctx);
    // Sharing the mode takes the mode bits, not the other's status bits.
    b->mode |= PFWIN_STATUS_OPEN;
    c->setMode(PFWIN_WM_DELETE, 1);
    c->pr_updateShareGroup(c->share);
    EXPECT_TRUE(b->getMode(PFWIN_WM_DELETE));
    EXPECT_TRUE(b->isOpen());
    // Status and contexts are cleared so the windows are torn down as closed and without the
    // made-up handle.
    b->mode &= ~PFWIN_STATUS_OPEN;
    b->context = c->context = nullptr;
}

TEST(WindowObject, AttributeListsAreCopies)
{
    Win win;
    // The getter returns a new heap copy that the caller frees with pfMemory::free. With no
    // attributes set, that copy is a lone 0 terminator.
    int *empty = win->getFBConfigAttrs();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    pfMemory::free(empty);
    EXPECT_EQ(win->getFBConfigData(), nullptr);

    int list[] = {GLX_RGBA, GLX_DEPTH_SIZE, 24, 0};
    win->setFBConfigAttrs(list);
    // setFBConfigAttrs points attrs and configData at one buffer. Even so, getFBConfigData answers
    // null until the STATUS_CONFIGDATA bit is set.
    EXPECT_EQ(win->attrs, win->configData);
    int *got = win->getFBConfigAttrs();
    EXPECT_NE(got, win->attrs);
    EXPECT_EQ(memcmp(got, list, sizeof list), 0);
    pfMemory::free(got);
    // Attributes alone are no configuration data.
    EXPECT_EQ(win->getFBConfigData(), nullptr);

    win->setFBConfigAttrs(nullptr);
    EXPECT_EQ(win->attrs, nullptr);
    // setFBConfigData sets the status bit. Passing null clears both the bit and the shared
    // attribute buffer.
    win->setFBConfigData(list);
    EXPECT_TRUE(win->mode & PFWIN_STATUS_CONFIGDATA);
    int *data = win->getFBConfigData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(memcmp(data, list, sizeof list), 0);
    pfMemory::free(data);
    win->setFBConfigData(nullptr);
    EXPECT_FALSE(win->mode & PFWIN_STATUS_CONFIGDATA);
    EXPECT_EQ(win->attrs, nullptr);
}

TEST(WindowObject, CopiesOwnTheirAttributeListsAndReferences)
{
    // The Win wrappers are destroyed in reverse order, so ov goes before src. That is why src lets
    // go of its overlay window at the end.
    Win src, ov;
    int list[] = {GLX_RGBA, GLX_STENCIL_SIZE, 8, 0};
    src->setFBConfigAttrs(list);
    src->setName("source");
    src->setOverlayWin(ov.w);
    {
        Win dst;
        // copy answers 1. It gives dst its own attribute buffer and a second reference on the
        // overlay window, and the copy compares equal to its source.
        EXPECT_EQ(dst->copy(src.w), 1);
        EXPECT_STREQ(dst->getName(), "source");
        EXPECT_NE(dst->attrs, src->attrs);
        EXPECT_EQ(memcmp(dst->attrs, list, sizeof list), 0);
        EXPECT_EQ(dst->getOverlayWin(), ov.w);
        EXPECT_EQ(ov->getRef(), 2);
        EXPECT_EQ(dst->compare(src.w), 0);
    }
    // The copy went with its own buffer and reference.
    EXPECT_EQ(ov->getRef(), 1);
    EXPECT_EQ(memcmp(src->attrs, list, sizeof list), 0);
    src->setOverlayWin(nullptr);
}

TEST(WindowObject, CopyingAGroupMemberLeavesItsOldGroup)
{
    pfWindow *w[4];
    for (auto &p : w)
        p = pfNewWin(nullptr);
    w[0]->attach(w[1]);
    w[2]->attach(w[3]);
    pfList *first = w[0]->shareGroup, *second = w[2]->shareGroup;
    // Copying w[2] into w[0] moves w[0] from the first group to the second. The first group is
    // left with only w[1] and one reference, and the second group holds three.
    w[0]->copy(w[2]);
    EXPECT_EQ(w[0]->shareGroup, second);
    EXPECT_EQ(first->getNum(), 1);
    EXPECT_EQ(first->getRef(), 1);
    EXPECT_EQ(second->getRef(), 3);
    // Whatever the order they go in, no list names a window that is gone.
    for (pfWindow *p : w)
        pfMemory::checkDelete(p);
}

TEST(WindowObject, ChangesReachTheOtherCopyByTheirBits)
{
    Win app, draw;
    draw->copy(app.w);
    // modified is zeroed after the copy so that only the three changes below are marked.
    app->modified = 0;
    app->setName("renamed");
    app->setAspect(4, 3);
    int list[] = {GLX_RGBA, 0};
    app->setFBConfigAttrs(list);
    EXPECT_EQ(app->modified, static_cast<uint32_t>(PFWIN_MOD_NAME | PFWIN_MOD_ASPECT | PFWIN_MOD_FBCONFIG));

    // Only the fields of the bits handed over are copied.
    draw->pr_copyModified(app.w, PFWIN_MOD_NAME);
    EXPECT_STREQ(draw->getName(), "renamed");
    EXPECT_EQ(draw->aspectX, -1);
    // With the full mask, draw gets the aspect and its own attribute buffer, which configData also
    // points at, just as after setFBConfigAttrs.
    draw->pr_copyModified(app.w, app->modified);
    EXPECT_EQ(draw->aspectX, 4);
    ASSERT_NE(draw->attrs, nullptr);
    EXPECT_NE(draw->attrs, app->attrs);
    EXPECT_EQ(draw->attrs[0], GLX_RGBA);
    EXPECT_EQ(draw->configData, draw->attrs);

    // Setting the machine type marks MOD_GFXWORD. Copying under MOD_GFXTYPE then carries
    // gfx->machType across.
    app->pr_setMachType(PFMACH_RE);
    EXPECT_TRUE(app->modified & PFWIN_MOD_GFXWORD);
    draw->pr_copyModified(app.w, PFWIN_MOD_GFXTYPE);
    EXPECT_EQ(draw->gfx->machType, PFMACH_RE);
}

TEST(WindowObject, QueryThatIsNotImplementedStillAnswers)
{
    Win win;
    int out[3] = {7, 7, 7};
    // Queries need a workstation connection, so one is checked first.
    ASSERT_NE(pfGetCurWSConnection(), nullptr);
    pftest::NotifyCapture cap;
    // A query answers the number of bytes written, 4 for one int. An unsupported query writes 0
    // and warns, while an unknown query answers 0 and leaves the output untouched.
    EXPECT_EQ(win->query(PFQWIN_UNSUPPORTED, &out[0]), 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(win->query(99, &out[1]), 0);
    EXPECT_EQ(out[1], 7);
    // Colour-index answers on a window without a colour-index visual.
    EXPECT_EQ(win->query(PFQWIN_CI_BUFFER_BITS, &out[2]), 4);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfWindow::query() - query 13 not implemented.",
                                                     "pfWindow::query() - unknown query 99."}));
}

TEST(WindowObject, PrintNamesTheWindow)
{
    Win win;
    // print writes to stderr. rfind at position 0 tests that the output starts with the given
    // indent followed by the object label and hex prefix.
    std::string out = pftest::captureStderr([&] { win->print(0, 0, "  ", nullptr); });
    EXPECT_EQ(out.rfind("  pfWindow: 0x", 0), 0u) << out;
}

// Every flat function with a null window: the warning naming it, and its
// null answer.
TEST(WindowFlat, NullWindow)
{
    // Lambdas capture ip by value, which copies the pointer to i. none is the all-bits unsigned
    // value that the unsigned getters answer on null.
    int i = 0;
    int *ip = &i;
    unsigned none = static_cast<unsigned>(-1);
    struct Case {
        const char *name;
        std::function<long()> call;
        long result;
    };
    // Getters that return pointers are reduced to a 0 or 1 non-null test. pfGetWinFBConfigAttrs is
    // cast whole, so any non-null sentinel fails.
    const Case cases[] = {
        {"pfWinName", [] { pfWinName(nullptr, "x"); return 0L; }, 0},
        {"pfGetWinName", [] { return static_cast<long>(pfGetWinName(nullptr) != nullptr); }, 0},
        {"pfWinMode", [] { pfWinMode(nullptr, 1, 1); return 0L; }, 0},
        {"pfGetWinMode", [] { return static_cast<long>(pfGetWinMode(nullptr, 1)); }, -1},
        {"pfWinType", [] { pfWinType(nullptr, 0x200); return 0L; }, 0},
        {"pfGetWinType", [] { return static_cast<long>(pfGetWinType(nullptr)); }, none},
        {"pfWinAspect", [] { pfWinAspect(nullptr, 1, 1); return 0L; }, 0},
        {"pfGetWinAspect", [=] { pfGetWinAspect(nullptr, ip, ip); return 0L; }, 0},
        {"pfWinOriginSize", [] { pfWinOriginSize(nullptr, 0, 0, 1, 1); return 0L; }, 0},
        {"pfWinOrigin", [] { pfWinOrigin(nullptr, 0, 0); return 0L; }, 0},
        {"pfGetWinOrigin", [=] { pfGetWinOrigin(nullptr, ip, ip); return 0L; }, 0},
        {"pfWinSize", [] { pfWinSize(nullptr, 1, 1); return 0L; }, 0},
        {"pfGetWinSize", [=] { pfGetWinSize(nullptr, ip, ip); return 0L; }, 0},
        {"pfWinFullScreen", [] { pfWinFullScreen(nullptr); return 0L; }, 0},
        {"pfGetCurWinOriginSize", [=] { pfGetCurWinOriginSize(nullptr, ip, ip, ip, ip); return 0L; }, 0},
        {"pfGetCurScreenWinOriginSize", [=] { pfGetCurScreenWinOriginSize(nullptr, ip, ip, ip, ip); return 0L; }, 0},
        {"pfWinOverlayWin", [] { pfWinOverlayWin(nullptr, nullptr); return 0L; }, 0},
        {"pfGetWinOverlayWin", [] { return static_cast<long>(pfGetWinOverlayWin(nullptr) != nullptr); }, 0},
        {"pfWinStatsWin", [] { pfWinStatsWin(nullptr, nullptr); return 0L; }, 0},
        {"pfGetWinStatsWin", [] { return static_cast<long>(pfGetWinStatsWin(nullptr) != nullptr); }, 0},
        {"pfWinScreen", [] { pfWinScreen(nullptr, 0); return 0L; }, 0},
        {"pfGetWinScreen", [] { return static_cast<long>(pfGetWinScreen(nullptr)); }, -1},
        {"pfWinShare", [] { pfWinShare(nullptr, 0); return 0L; }, 0},
        {"pfGetWinShare", [] { return static_cast<long>(pfGetWinShare(nullptr)); }, none},
        {"pfWinWSWindow", [] { pfWinWSWindow(nullptr, nullptr, 0); return 0L; }, 0},
        {"pfGetWinWSWindow", [] { return static_cast<long>(pfGetWinWSWindow(nullptr)); }, 0},
        {"pfWinWSDrawable", [] { pfWinWSDrawable(nullptr, nullptr, 0); return 0L; }, 0},
        {"pfGetWinWSDrawable", [] { return static_cast<long>(pfGetWinWSDrawable(nullptr)); }, 0},
        {"pfWinFBConfigData", [] { pfWinFBConfigData(nullptr, nullptr); return 0L; }, 0},
        {"pfGetWinFBConfigData", [] { return static_cast<long>(pfGetWinFBConfigData(nullptr) != nullptr); }, 0},
        {"pfWinFBConfigAttrs", [] { pfWinFBConfigAttrs(nullptr, nullptr); return 0L; }, 0},
        // Null, which a caller can test and free, not (int*)-1.
        {"pfGetWinFBConfigAttrs", [] { return reinterpret_cast<long>(pfGetWinFBConfigAttrs(nullptr)); }, 0},
        {"pfWinFBConfig", [] { pfWinFBConfig(nullptr, nullptr); return 0L; }, 0},
        {"pfGetWinFBConfig", [] { return static_cast<long>(pfGetWinFBConfig(nullptr) != nullptr); }, 0},
        {"pfWinIndex", [] { pfWinIndex(nullptr, 0); return 0L; }, 0},
        {"pfGetWinIndex", [] { return static_cast<long>(pfGetWinIndex(nullptr)); }, -1},
        {"pfGetWinSelect", [] { return static_cast<long>(pfGetWinSelect(nullptr) != nullptr); }, 0},
        {"pfWinGLCxt", [] { pfWinGLCxt(nullptr, nullptr); return 0L; }, 0},
        {"pfGetWinGLCxt", [] { return static_cast<long>(pfGetWinGLCxt(nullptr) != nullptr); }, 0},
        {"pfWinList", [] { pfWinList(nullptr, nullptr); return 0L; }, 0},
        {"pfGetWinList", [] { return static_cast<long>(pfGetWinList(nullptr) != nullptr); }, 0},
        {"pfGetCurWinState", [] { return static_cast<long>(pfGetCurWinState(nullptr) != nullptr); }, 0},
        {"pfAttachWin", [] { return static_cast<long>(pfAttachWin(nullptr, nullptr)); }, -1},
        {"pfSelectWin", [] { return static_cast<long>(pfSelectWin(nullptr) != nullptr); }, 0},
        {"pfChooseWinFBConfig",
         [] { return static_cast<long>(pfChooseWinFBConfig(nullptr, nullptr, 0, nullptr) != nullptr); }, 0},
        {"pfIsWinOpen", [] { return static_cast<long>(pfIsWinOpen(nullptr)); }, -1},
        {"pfQueryWin", [=] { return static_cast<long>(pfQueryWin(nullptr, 10, ip)); }, -1},
        {"pfMQueryWin", [=] { return static_cast<long>(pfMQueryWin(nullptr, ip, ip)); }, -1},
        {"pfOpenWin", [] { pfOpenWin(nullptr); return 0L; }, 0},
        {"pfCloseWin", [] { pfCloseWin(nullptr); return 0L; }, 0},
        {"pfCloseWinGL", [] { pfCloseWinGL(nullptr); return 0L; }, 0},
        {"pfSwapWinBuffers", [] { pfSwapWinBuffers(nullptr); return 0L; }, 0},
    };
    for (const Case &c : cases) {
        // Each call gets its own capture, so exactly one warning is expected per function.
        pftest::NotifyCapture cap;
        EXPECT_EQ(c.call(), c.result) << c.name;
        // ASSERT stops the test at the first function that warns zero or several times, before
        // messages()[0] is read.
        ASSERT_EQ(cap.count(), 1u) << c.name;
        // The expected text is built from the case's name, "<name>() NULL pfWindow*.", with WARN
        // severity and the USAGE code.
        EXPECT_EQ(cap.messages()[0].text, std::string(c.name) + "() NULL pfWindow*.");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
}

} // namespace
