// The pfWindow object: its attributes, attribute lists, window list and
// selection, overlay and statistics windows, share groups, queries, and the
// hand-over of changes to another process's copy.
#include "window.h"

#include "list.h"
#include "notify.h"
#include "type.h"
#include "winlocal.h"

#include <cstdint>
#include <cstring>

// pfWindow holds a window's attributes and records each change as a bit in `modified`, so
// pr_copyModified can copy just those fields into another copy of the same window. Windows name
// companion windows (overlay, statistics) and a window list through swapRef, which keeps one
// reference per named object. A share group is a pfList that each member references; attach builds
// or merges groups, and pr_updateShareGroup pushes one member's shared fields into the others
// through pr_applyShare. init must run before any window is built: the constructor stamps
// classType, which is null until then, and init installs the hooks the graphics description code
// calls.
pfType *pfWindow::classType;

namespace {
// What the graphics description code asks of windows.
void setCurWinWord(int word, int value)
{
    pfWindow *w = pfGetCurWin();
    if (!w)
        return;
    // Words 0, 1, 3 and 4 reach the four setters; word 2 and any other value do nothing, as does
    // any call made with no current window.
    switch (word) {
    case 0:
        w->pr_setGfxType(value);
        break;
    case 1:
        w->pr_setTexType(value);
        break;
    case 3:
        w->pr_setLocalHwType(value);
        break;
    case 4:
        w->pr_setMachType(value);
        break;
    default:
        break;
    }
}

// Hook for the graphics description code: the current window's graphics record, or null when no
// window is current.
const _pfGfxTypeInfo *curWinGfx(void)
{
    pfWindow *w = pfGetCurWin();
    return w ? w->gfx : nullptr;
}

// These two hooks only pass the temporary window through as an untyped pointer and cast it back.
void *openTemp(int detect)
{
    return _pfOpenTempWin(detect);
}

void closeTemp(void *temp)
{
    _pfCloseTempWin(static_cast<_pfTempWin *>(temp));
}

// Three-way result from operator< alone, e.g. order(3, 5) is -1, order(5, 3) is 1 and order(4, 4)
// is 0.
template <typename T> int order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Addresses are compared as integers, which gives any two pointers a definite order even when they
// point into unrelated objects.
template <typename T> int orderPtr(const T *a, const T *b)
{
    return order(reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}
} // namespace

void pfWindow::init(void)
{
    // A second call returns at once, so the type is created and the hooks installed only once.
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfWindow");
    _pfGfxWinHook.openTemp = openTemp;
    _pfGfxWinHook.closeTemp = closeTemp;
    _pfGfxWinHook.setCurWinWord = setCurWinWord;
    _pfGfxWinHook.curWinGfx = curWinGfx;
}

// A value of -1 in origin, size, aspect and screen means not set yet; selected starts at the
// window itself, matching the index PFWIN_INDEX_SELF.
pfWindow::pfWindow()
    : glHandle(-1), index(PFWIN_INDEX_SELF), winType(PFWIN_TYPE_X), mode(0x11), originX(-1), originY(-1), width(-1),
      height(-1), aspectX(-1), aspectY(-1), screenW(-1), screenH(-1), screen(-1), context(nullptr), xWindow(0),
      drawable(0), share(0), modified(0), gfx(nullptr), state(nullptr), winList(nullptr), visual(nullptr),
      overlayWin(nullptr), statsWin(nullptr), selected(this), shareGroup(nullptr), attrs(nullptr),
      configData(nullptr)
{
    type = classType;
    memset(name, 0, sizeof name);
    // The record comes zeroed from the window's arena with three words set to -1; if the
    // allocation fails gfx stays null, which setGfxWord and pr_copyModified check before writing.
    gfx = static_cast<_pfGfxTypeInfo *>(pfMemory::calloc(1, sizeof(_pfGfxTypeInfo), getArena()));
    if (gfx) {
        gfx->gfxType = -1;
        gfx->texType = -1;
        gfx->glExt = -1;
    }
}

pfWindow::~pfWindow()
{
    // A window going away must not stay the process's current one.
    if (pfGetCurWin() == this)
        _pfSetCurWin(nullptr);
    // Leaving the group drops this window from the list and releases its reference, which deletes
    // the list when this was the last member holding it.
    leaveShareGroup();
    swapRef<pfWindow>(overlayWin, nullptr);
    swapRef<pfWindow>(statsWin, nullptr);
    swapRef<pfList>(winList, nullptr);
    pfMemory::free(gfx);
    gfx = nullptr;
    freeAttrBuffer();
}

// A window holds one reference on every window and list it names, but none
// on itself (a window can be its own statistics window).
template <typename T> void pfWindow::swapRef(T *&slot, T *val)
{
    // The equality check matters: without it, handing back the same object would take a reference
    // and then drop one, and a single-reference object would survive only by that order. The
    // window itself is never referenced, or a window that is its own statistics window could never
    // be freed.
    T *old = slot;
    if (old == val)
        return;
    if (val && static_cast<void *>(val) != static_cast<void *>(this))
        val->ref();
    slot = val;
    if (old && static_cast<void *>(old) != static_cast<void *>(this))
        old->unrefDelete();
}

// winopen.cpp calls these too: an optimised build inlines every call here
// and would otherwise leave it nothing to link against.
template void pfWindow::swapRef<pfWindow>(pfWindow *&slot, pfWindow *val);
template void pfWindow::swapRef<pfList>(pfList *&slot, pfList *val);

bool pfWindow::inGroup(void) const
{
    return shareGroup != nullptr;
}

void pfWindow::leaveShareGroup(void)
{
    if (!shareGroup)
        return;
    // shareGroup is cleared before the list is released, so the window never names a list that
    // unrefDelete has just freed.
    pfList *g = shareGroup;
    shareGroup = nullptr;
    g->remove(this);
    g->unrefDelete();
}

// Taking another window's group pointer: a window listed in its old group
// leaves it first, so no list keeps a window that no longer refers to it.
void pfWindow::takeShareGroup(pfList *g)
{
    // Taking the group already held is a no-op, so its reference count is not raised twice.
    if (g == shareGroup)
        return;
    leaveShareGroup();
    // The window only references g; it is not added to g's list, which only attach does.
    shareGroup = g;
    if (g)
        g->ref();
}

int *pfWindow::attrBuffer(void)
{
    // The buffer is allocated lazily, zeroed, with PF_MAX_FBCONFIG_ATTRS ints, and configData
    // always names the same storage; both are null if the allocation fails.
    if (!attrs)
        attrs = static_cast<int *>(pfMemory::calloc(PF_MAX_FBCONFIG_ATTRS, sizeof(int), getArena()));
    configData = attrs;
    return attrs;
}

void pfWindow::freeAttrBuffer(void)
{
    // Both pointers are cleared because they alias one block; leaving either would keep a freed
    // pointer.
    pfMemory::free(attrs);
    attrs = configData = nullptr;
}

// ------------------------------------------------------------- attributes

void pfWindow::setName(const char *n)
{
    // Zero the whole storage so that no tail of an older, longer name stays
    // behind; longer names are cut at 255 characters.
    memset(name, 0, sizeof name);
    // Copying at most size - 1 bytes over the zeroed storage keeps the last byte zero, so the name
    // is always terminated; a null name leaves it empty and still counts as a change.
    if (n)
        strncpy(name, n, sizeof name - 1);
    modified |= PFWIN_MOD_NAME;
}

namespace {
// Only the five public mode tokens map to a bit; any other token gives 0, which both callers
// report as a bad mode.
uint32_t modeBit(int token)
{
    switch (token) {
    case PFWIN_TRACK_SIZE:
        return PFWIN_MODE_TRACK_SIZE;
    case PFWIN_WM_DELETE:
        return PFWIN_MODE_WM_DELETE;
    case PFWIN_ORIGIN_LOWER_LEFT:
        return PFWIN_MODE_LOWER_LEFT;
    case PFWIN_OVERLAY:
        return PFWIN_MODE_OVERLAY;
    case PFWIN_NO_BORDER:
        return PFWIN_MODE_NO_BORDER;
    default:
        return 0;
    }
}
} // namespace

void pfWindow::setMode(int m, int val)
{
    modified |= PFWIN_MOD_MODE;
    uint32_t bit = modeBit(m);
    if (!bit) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindw::setMode() - - bad mode %d", m);
        return;
    }
    // Only turning overlay mode on is refused for an overlay window; turning it off still goes
    // through.
    if (m == PFWIN_OVERLAY && val && (winType & PFWIN_TYPE_OVERLAY)) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::setMode() - can't set overlay mode on overlay windows");
        return;
    }
    if (val)
        mode |= bit;
    else
        mode &= ~bit;
}

int pfWindow::getMode(int m) const
{
    uint32_t bit = modeBit(m);
    if (!bit) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::getMode() - bad mode %d", m);
        return 0;
    }
    return (mode & bit) ? 1 : 0;
}

void pfWindow::setWinType(unsigned int t)
{
    // Only bits 0xf00 are kept, e.g. 0x1100 is stored as 0x100 after a debug notice.
    if (t & ~0xf00u)
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfWindow::setWinType() -- possibly bad type mask 0x%x", t);
    winType = t & 0xf00u;
    modified |= PFWIN_MOD_TYPE;
}

void pfWindow::setAspect(int x, int y)
{
    aspectX = x;
    aspectY = y;
    modified |= PFWIN_MOD_ASPECT;
}

void pfWindow::getAspect(int *x, int *y) const
{
    if (x)
        *x = aspectX;
    if (y)
        *y = aspectY;
}

void pfWindow::setScreen(int s)
{
    // Repeating the current screen returns without marking a change; a negative value means the
    // default screen and is stored unchecked.
    if (s == screen)
        return;
    if (s >= 0)
        if (Display *dpy = pfGetCurWSConnection()) {
            int last = ScreenCount(dpy) - 1;
            // With three screens, a request for screen 5 is stored as 2; with no connection there
            // is nothing to check against and the value is stored as given.
            if (s > last) {
                pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE,
                         "pfWindow::setScreen() - screen %d too high - using max screen %d", s, last);
                s = last;
            }
        }
    screen = s;
    modified |= PFWIN_MOD_SCREEN;
}

void pfWindow::setShare(unsigned int mask)
{
    // Only the low 16 bits count, so 0x10003 against a stored 0x3 is no change and nothing
    // happens.
    if ((mask & 0xffff) == (share & 0xffff))
        return;
    share = mask & 0xffff;
    // Group members copy what the new mask shares from this window.
    if (inGroup())
        pr_updateShareGroup(share);
    modified |= PFWIN_MOD_SHARE;
}

void pfWindow::setGLCxt(pfGLContext gc)
{
    if (gc == context)
        return;
    // The context stays fixed while the window is open; only a closed window may take another.
    if (isOpen()) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::setGLCxt() - cannot change pfGLContext of open pfWindow.");
        return;
    }
    context = gc;
    if (inGroup())
        pr_updateShareGroup(share);
    modified |= PFWIN_MOD_CONTEXT;
}

void pfWindow::setFBConfig(pfFBConfig *vis)
{
    if (vis == visual)
        return;
    if (isOpen()) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::setpfFBConfig() - cannot change pfFBConfigof open pfWindow.");
        return;
    }
    visual = vis;
    modified |= PFWIN_MOD_FBCONFIG;
}

void pfWindow::setFBConfigAttrs(const int *list)
{
    if (list)
        copyFBConfigAttrs(attrBuffer(), list);
    else
        freeAttrBuffer();
    modified |= PFWIN_MOD_FBCONFIG;
}

void pfWindow::setFBConfigData(const int *data)
{
    if (data) {
        // The status bit records that the buffer holds config data rather than an attribute list;
        // getFBConfigData returns nothing without it.
        mode |= PFWIN_STATUS_CONFIGDATA;
        copyFBConfigData(attrBuffer(), data);
    } else {
        mode &= ~PFWIN_STATUS_CONFIGDATA;
        freeAttrBuffer();
    }
    modified |= PFWIN_MOD_FBCONFIG;
}

int *pfWindow::getFBConfigData(void) const
{
    if (!(mode & PFWIN_STATUS_CONFIGDATA) || !attrs)
        return nullptr;
    // The caller gets its own copy from the window's arena and must free it.
    int *copy = static_cast<int *>(pfMemory::calloc(PF_MAX_FBCONFIG_ATTRS, sizeof(int), getArena()));
    copyFBConfigData(copy, attrs);
    return copy;
}

int *pfWindow::getFBConfigAttrs(void) const
{
    // A zeroed buffer is returned even when the window has no attribute list, so the caller always
    // owns something to free.
    int *copy = static_cast<int *>(pfMemory::calloc(PF_MAX_FBCONFIG_ATTRS, sizeof(int), getArena()));
    if (copy && attrs)
        copyFBConfigAttrs(copy, attrs);
    return copy;
}

void pfWindow::setWinList(pfList *list)
{
    swapRef(winList, list);
    modified |= PFWIN_MOD_WINLIST;
}

pfWindow *pfWindow::getSelect(void) const
{
    // Three special indices name this window, its overlay and its statistics window; any other
    // index selects from winList, and a negative or past-the-end one selects nothing.
    switch (index) {
    case PFWIN_INDEX_SELF:
        return const_cast<pfWindow *>(this);
    case PFWIN_INDEX_OVERLAY:
        return overlayWin;
    case PFWIN_INDEX_STATS:
        return statsWin;
    default:
        if (index < 0 || !winList || index >= winList->getNum())
            return nullptr;
        return static_cast<pfWindow *>(winList->get(index));
    }
}

void pfWindow::raiseOverlayDrawable(Display *dpy, pfWindow *w)
{
    pfWindow *o = nullptr;
    // The selected window's overlay is raised when that window has PFWIN_MODE_WM_DELETE set and an
    // overlay drawable; failing that, this window's overlay under the same test, unless the
    // selected window is this one.
    if ((w->mode & PFWIN_MODE_WM_DELETE) && w->overlayWin && w->overlayWin->drawable)
        o = w->overlayWin;
    else if (w != this && (mode & PFWIN_MODE_WM_DELETE) && overlayWin && overlayWin->drawable)
        o = overlayWin;
    if (o)
        XRaiseWindow(dpy, o->drawable);
}

void pfWindow::setIndex(int i)
{
    if (i == index)
        return;
    // A list index must name a pfWindow in winList; with no list the call returns silently, and an
    // index past the end hands a null member to the type check.
    if (i >= 0) {
        if (!winList)
            return;
        void *member = i < winList->getNum() ? winList->get(i) : nullptr;
        if (!pfMemory::isOfType(member, classType)) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfWindow::setIndex() - list element %d is not a pfWindow - can't select.",
                     i);
            return;
        }
    }
    index = i;
    // The selection is cached, so it reflects the list and companions as they are now and is
    // recomputed only when the index changes.
    selected = getSelect();
    // A window that is not there yet has nothing to expose or raise.
    if ((winType & PFWIN_TYPE_X) && i != PFWIN_INDEX_OVERLAY && xWindow)
        if (Display *dpy = pfGetCurWSConnection()) {
            // A synthetic Expose covering the window's origin and size asks the new selection to
            // redraw; then its drawable is raised with its overlay above it, and XFlush sends the
            // requests without waiting for replies.
            XEvent ev;
            memset(&ev, 0, sizeof ev);
            ev.xexpose.type = Expose;
            ev.xexpose.send_event = True;
            ev.xexpose.display = dpy;
            ev.xexpose.window = xWindow;
            ev.xexpose.x = originX;
            ev.xexpose.y = originY;
            ev.xexpose.width = width;
            ev.xexpose.height = height;
            ev.xexpose.count = 0;
            XSendEvent(dpy, xWindow, True, ExposureMask, &ev);
            if (selected && selected->drawable) {
                XRaiseWindow(dpy, selected->drawable);
                raiseOverlayDrawable(dpy, selected);
            }
            XFlush(dpy);
        }
    modified |= PFWIN_MOD_INDEX;
}

void pfWindow::matchCompanion(pfWindow *w)
{
    // Only with size tracking, a context and a chosen screen: this window's origin and size are
    // refreshed first, then copied to the companion.
    if ((mode & PFWIN_MODE_TRACK_SIZE) && context && screen >= 0) {
        pr_updateOriginSize();
        w->setOriginSize(originX, originY, width, height);
    }
    // The full-screen status bit is passed on to the companion but never taken away from it.
    if (mode & PFWIN_STATUS_FULLSCREEN)
        w->mode |= PFWIN_STATUS_FULLSCREEN;
}

void pfWindow::setOverlayWin(pfWindow *w)
{
    if (w == overlayWin)
        return;
    swapRef(overlayWin, w);
    if (w) {
        matchCompanion(w);
        if (inGroup())
            pr_updateShareGroup(share);
    } else {
        // Removing the overlay window also turns overlay mode off, which marks a mode change too.
        setMode(PFWIN_OVERLAY, 0);
    }
    modified |= PFWIN_MOD_OVERLAY;
}

void pfWindow::setStatsWin(pfWindow *w)
{
    if (w == statsWin)
        return;
    swapRef(statsWin, w);
    // A window can be its own statistics window, and then it has nothing to match; unlike
    // setOverlayWin, the group is updated whether w is null or not.
    if (w && w != this)
        matchCompanion(w);
    if (inGroup())
        pr_updateShareGroup(share);
    modified |= PFWIN_MOD_STATS;
}

// ----------------------------------------------------------------- sharing

int pfWindow::attach(pfWindow *other)
{
    // Returns -1 for a null window, mismatched screens or a failed list allocation, and 0
    // otherwise.
    if (!other) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::attach() - Null pfWindow.");
        return -1;
    }
    if (other == this || (shareGroup && shareGroup == other->shareGroup))
        return 0;
    if (screen >= 0 && other->screen >= 0 && screen != other->screen) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfWindow::attach: window screens don't match: %d %d", screen, other->screen);
        return -1;
    }
    // A window without a screen takes its partner's, so both end up on the same one.
    if (screen < 0 && other->screen >= 0) {
        screen = other->screen;
        modified |= PFWIN_MOD_SCREEN;
    } else if (other->screen < 0 && screen >= 0) {
        other->screen = screen;
        other->modified |= PFWIN_MOD_SCREEN;
    }
    // The other window takes this window's shared fields before the groups are joined.
    other->pr_applyShare(this);

    // Every member holds one reference on its group list, so the list lives
    // exactly as long as some window names it.
    auto join = [](pfWindow *w, pfList *g) {
        w->shareGroup = g;
        g->ref();
    };
    // Four cases: neither is grouped and a new list holds both; only this one is grouped and other
    // joins it; only other is grouped and this one goes to the front of its list; both are grouped
    // and other's group is merged into this one's.
    if (!shareGroup && !other->shareGroup) {
        pfList *g = new (getArena()) pfList(4, 4);
        if (!g)
            return -1;
        g->add(this);
        g->add(other);
        join(this, g);
        join(other, g);
    } else if (!other->shareGroup) {
        shareGroup->add(other);
        join(other, shareGroup);
    } else if (!shareGroup) {
        other->shareGroup->insert(0, this);
        join(this, other->shareGroup);
    } else {
        // Each member of the old list is added here if missing, and each member still naming the
        // old list switches and keeps a tally; with three such members old holds three references,
        // and the three releases after the loop free it, so it stays alive while being read.
        pfList *old = other->shareGroup;
        int moved = 0;
        for (int i = 0; i < old->getNum(); i++) {
            auto *m = static_cast<pfWindow *>(old->get(i));
            if (!m)
                continue;
            if (shareGroup->search(m) < 0)
                shareGroup->add(m);
            if (m->shareGroup == old) {
                join(m, shareGroup);
                moved++;
            }
        }
        // The old list goes with the last reference its members drop.
        for (int i = 0; i < moved; i++)
            old->unrefDelete();
    }
    modified |= PFWIN_MOD_SHAREGROUP;
    return 0;
}

void pfWindow::pr_applyShare(pfWindow *other)
{
    if (!other || other == this)
        return;
    // The fields that make up the X window, drawable and context follow the other window only
    // while this one is closed; which fields follow depends on this window's own share mask, read
    // before it is replaced below.
    if (!isOpen()) {
        if (share & PFWIN_SHARE_TYPE) {
            winType = other->winType;
            modified |= PFWIN_MOD_TYPE;
        }
        if (share & PFWIN_SHARE_WSWINDOW) {
            xWindow = other->xWindow;
            modified |= PFWIN_MOD_WSWINDOW;
        }
        if (share & (PFWIN_SHARE_WSDRAWABLE | PFWIN_SHARE_GLDRAWABLE)) {
            drawable = other->drawable;
            modified |= PFWIN_MOD_DRAWABLE;
        }
        if (share & PFWIN_SHARE_GLCXT) {
            context = other->context;
            modified |= PFWIN_MOD_CONTEXT;
        }
    }
    if (share & PFWIN_SHARE_MODE) {
        // Only the mode bits are shared: the status bits (open, full
        // screen, ...) describe this window and stay its own.
        mode = (mode & ~0x1fu) | (other->mode & 0x1fu);
        modified |= PFWIN_MOD_MODE;
    }
    if (share & PFWIN_SHARE_OVERLAY_WIN) {
        swapRef(overlayWin, other->overlayWin);
        modified |= PFWIN_MOD_OVERLAY;
    }
    if (share & PFWIN_SHARE_STATS_WIN) {
        swapRef(statsWin, other->statsWin);
        modified |= PFWIN_MOD_STATS;
    }
    share = other->share;
    modified |= PFWIN_MOD_SHARE;
    // Changes spread further only into a different group; members of the same group skip this,
    // which is what stops pr_updateShareGroup from calling back and forth.
    if (shareGroup && shareGroup != other->shareGroup)
        pr_updateShareGroup(share);
}

void pfWindow::pr_updateShareGroup(uint32_t mask)
{
    // Nothing is done without a group, with fewer than two members or with a zero mask; the mask
    // only gates the call, since each member applies its own share mask.
    if (!shareGroup || shareGroup->getNum() < 2 || !mask)
        return;
    for (int i = 0; i < shareGroup->getNum(); i++) {
        auto *m = static_cast<pfWindow *>(shareGroup->get(i));
        if (m && m != this)
            m->pr_applyShare(this);
    }
}

void pfWindow::pr_refWin(int (*fn)(void *))
{
    // fn is called on each of the four referenced objects, including those that are null.
    if (!fn)
        return;
    fn(overlayWin);
    fn(statsWin);
    fn(winList);
    fn(shareGroup);
}

// ------------------------------------------------------------------ visuals

pfFBConfig *pfWindow::chooseFBConfig(Display *dpy, int scr, const int *list)
{
    // Without a connection the current visual is returned as it is; a negative screen means the
    // connection's default screen.
    if (!dpy)
        dpy = pfGetCurWSConnection();
    if (!dpy)
        return visual;
    if (scr < 0)
        scr = DefaultScreen(dpy);
    // The screen is recorded and the changes marked before the type check, so a window that is not
    // an X window still records its screen but gets no visual.
    modified |= PFWIN_MOD_SCREEN | PFWIN_MOD_FBCONFIG;
    screen = scr;
    if (!(winType & PFWIN_TYPE_X))
        return nullptr;

    // had records whether a buffer existed, since attrBuffer creates a zeroed one; the buffer is
    // used only if a list was given now or before and its first word is not zero.
    bool had = attrs != nullptr;
    int *buf = attrBuffer();
    if (!buf)
        return visual;
    if (list)
        copyFBConfigAttrs(buf, list);
    // An empty buffer names no list.
    const int *use = ((had || list) && buf[0] != 0) ? buf : nullptr;

    if (winType & PFWIN_TYPE_OVERLAY) {
        // An overlay window given no list uses _pfFBConfigOverlay, written into its own buffer.
        if (!use) {
            copyFBConfigAttrs(buf, _pfFBConfigOverlay);
            use = buf;
        }
        visual = glXChooseVisual(dpy, scr, const_cast<int *>(use));
        if (!visual)
            pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "pfWindow::chooseFBConfig - failed to get visual for overlay window.");
    } else if (winType & PFWIN_TYPE_STATS) {
        visual = chooseStatsFBConfig(dpy, scr, use);
    } else if (context && context == glXGetCurrentContext()) {
        // The context in use already fixes the visual; a window that shares
        // it and has none yet must draw with the context's own.
        if (!visual) {
            int id = 0;
            // The visual comes from the context's own visual id on this screen; if the query fails
            // the window keeps no visual.
            if (glXQueryContext(dpy, context, GLX_VISUAL_ID_EXT, &id) == Success && id) {
                XVisualInfo templ = {};
                templ.visualid = static_cast<VisualID>(id);
                templ.screen = scr;
                int n = 0;
                visual = XGetVisualInfo(dpy, VisualIDMask | VisualScreenMask, &templ, &n);
            }
        }
    } else {
        visual = chooseDefaultFBConfig(dpy, scr, use, buf);
    }
    return visual;
}

// ------------------------------------------------------------------ queries

int pfWindow::query(int which, int *dst)
{
    Display *dpy = pfGetCurWSConnection();
    auto config = [&](int attr) {
        int v = 0;
        // No connection, no visual or a failed glXGetConfig all answer 0.
        if (!dpy || !visual || glXGetConfig(dpy, visual, attr, &v) != 0)
            return 0;
        return v;
    };
    int answer;
    switch (which) {
    case PFQWIN_DEPTH_BITS:
        answer = config(GLX_DEPTH_SIZE);
        break;
    case PFQWIN_SAMPLES:
        answer = config(PF_FB_SAMPLES);
        break;
    case PFQWIN_STENCIL_BITS:
        answer = config(GLX_STENCIL_SIZE);
        break;
    case PFQWIN_CI_BLUE_BITS:
    case PFQWIN_CI_BUFFER_BITS:
        // Colour-index answers: 0 for an RGBA visual.
        answer = config(GLX_RGBA) != 0 ? 0 : config(which == PFQWIN_CI_BLUE_BITS ? GLX_BLUE_SIZE : GLX_BUFFER_SIZE);
        break;
    case PFQWIN_UNSUPPORTED:
        // The answer counts, so it must hold something.
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "pfWindow::query() - query %d not implemented.", which);
        answer = 0;
        break;
    default:
        pfNotify(PFNFY_NOTICE, PFNFY_PRINT, "pfWindow::query() - unknown query %d.", which);
        return 0;
    }
    // The result is the number of bytes written: sizeof(int), or 0 for an unknown query or a null
    // destination.
    if (!dst)
        return 0;
    *dst = answer;
    return static_cast<int>(sizeof(int));
}

int pfWindow::mQuery(const int *which, int *dst)
{
    // which is a zero-terminated list; answers are packed back to back, and unknown queries take
    // no room, so {depth, unknown, stencil, 0} writes two ints and returns 2 * sizeof(int).
    if (!which)
        return 0;
    int total = 0;
    char *out = reinterpret_cast<char *>(dst);
    for (; *which; which++) {
        int n = query(*which, reinterpret_cast<int *>(out));
        if (n > 0) {
            out += n;
            total += n;
        }
    }
    return total;
}

// ------------------------------------------------- compare, copy, print

int pfWindow::compare(const pfMemory *other) const
{
    // The parent's order comes first; then the fields are compared in a fixed order and the first
    // difference decides, always as -1, 0 or 1.
    int r = parentCompare(other);
    if (r != 0)
        return r;
    const auto *o = static_cast<const pfWindow *>(other);
    const int mine[] = {index, static_cast<int>(winType), static_cast<int>(mode), static_cast<int>(share),
                        originX, originY, width, height};
    const int theirs[] = {o->index, static_cast<int>(o->winType), static_cast<int>(o->mode), static_cast<int>(o->share),
                          o->originX, o->originY, o->width, o->height};
    for (size_t i = 0; i < sizeof mine / sizeof mine[0]; i++)
        if ((r = order(mine[i], theirs[i])) != 0)
            return r;
    // Visuals, contexts, companions and groups are ordered by address, not by content.
    if ((r = orderPtr(visual, o->visual)) || (r = order(xWindow, o->xWindow)) || (r = order(drawable, o->drawable)) ||
        (r = orderPtr(context, o->context)) || (r = orderPtr(overlayWin, o->overlayWin)) ||
        (r = orderPtr(statsWin, o->statsWin)) || (r = orderPtr(shareGroup, o->shareGroup)))
        return r;
    if ((r = order(screen, o->screen)) || (r = order(aspectX, o->aspectX)) || (r = order(aspectY, o->aspectY)))
        return r;
    r = strncmp(name, o->name, sizeof name);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int pfWindow::copy(const pfMemory *src)
{
    int r = parentCopy(src, 1);
    // Any result but 2 from the parent ends the copy and is returned as it stands; a finished copy
    // returns 1.
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfWindow *>(src);
    index = s->index;
    winType = s->winType;
    mode = s->mode;
    share = s->share;
    originX = s->originX;
    originY = s->originY;
    width = s->width;
    height = s->height;
    context = s->context;
    xWindow = s->xWindow;
    drawable = s->drawable;
    state = s->state;
    // Fields holding references go through swapRef and takeShareGroup so counts stay right; state,
    // visual and context are copied as plain pointers, and gfx and modified are not copied.
    swapRef(winList, s->winList);
    visual = s->visual;
    swapRef(overlayWin, s->overlayWin);
    swapRef(statsWin, s->statsWin);
    takeShareGroup(s->shareGroup);
    // Each window owns its attribute buffer, so each frees its own.
    if (s->attrs)
        memcpy(attrBuffer(), s->attrs, PF_MAX_FBCONFIG_ATTRS * sizeof(int));
    else
        freeAttrBuffer();
    screen = s->screen;
    screenW = s->screenW;
    screenH = s->screenH;
    aspectX = s->aspectX;
    aspectY = s->aspectY;
    memcpy(name, s->name, sizeof name);
    return 1;
}

int pfWindow::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    // Only the object's address is printed; a null file goes to stderr and a null prefix prints as
    // nothing.
    fprintf(file ? file : stderr, "%spfWindow: 0x%lx\n", prefix ? prefix : "",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    return 0;
}

// ------------------------------------------------ the other process's copy

void pfWindow::pr_copyModified(const pfWindow *src, uint32_t mask)
{
    if (!src || src == this)
        return;
    // Only fields whose bits are in mask are copied, and reference-holding fields keep counts
    // right through swapRef and takeShareGroup.
    if (mask & PFWIN_MOD_NAME)
        memcpy(name, src->name, sizeof name);
    if (mask & PFWIN_MOD_SCREEN) {
        screen = src->screen;
        screenW = src->screenW;
        screenH = src->screenH;
    }
    if (mask & PFWIN_MOD_WSWINDOW)
        xWindow = src->xWindow;
    if (mask & PFWIN_MOD_DRAWABLE)
        drawable = src->drawable;
    if (mask & PFWIN_MOD_CONTEXT)
        context = src->context;
    if (mask & PFWIN_MOD_FBCONFIG) {
        visual = src->visual;
        // The attribute buffer is overwritten only when the source has one; otherwise this window
        // keeps its own.
        if (src->attrs)
            if (int *buf = attrBuffer())
                memcpy(buf, src->attrs, PF_MAX_FBCONFIG_ATTRS * sizeof(int));
    }
    if (mask & PFWIN_MOD_TYPE)
        winType = src->winType;
    if (mask & PFWIN_MOD_SHARE)
        share = src->share;
    if (mask & PFWIN_MOD_SHAREGROUP)
        takeShareGroup(src->shareGroup);
    if (mask & PFWIN_MOD_MODE)
        mode = src->mode;
    if (mask & PFWIN_MOD_ORIGIN) {
        originX = src->originX;
        originY = src->originY;
    }
    if (mask & PFWIN_MOD_SIZE) {
        width = src->width;
        height = src->height;
    }
    if (mask & PFWIN_MOD_ASPECT) {
        aspectX = src->aspectX;
        aspectY = src->aspectY;
    }
    if (mask & PFWIN_MOD_STATE)
        state = src->state;
    if (mask & PFWIN_MOD_OVERLAY)
        swapRef(overlayWin, src->overlayWin);
    if (mask & PFWIN_MOD_STATS)
        swapRef(statsWin, src->statsWin);
    if (mask & PFWIN_MOD_WINLIST)
        swapRef(winList, src->winList);
    if (mask & PFWIN_MOD_INDEX)
        index = src->index;
    // The whole graphics record is copied when either the mode or the graphics-type bit is set and
    // both windows have one.
    if ((mask & (PFWIN_MOD_MODE | PFWIN_MOD_GFXTYPE)) && gfx && src->gfx)
        *gfx = *src->gfx;
}

// The member pointer picks which word of the record to set; the change is marked even when the
// window has no record.
void pfWindow::setGfxWord(int _pfGfxTypeInfo::*word, int v)
{
    if (gfx)
        gfx->*word = v;
    modified |= PFWIN_MOD_GFXWORD;
}

void pfWindow::pr_setGfxType(int v) { setGfxWord(&_pfGfxTypeInfo::gfxType, v); }
void pfWindow::pr_setTexType(int v) { setGfxWord(&_pfGfxTypeInfo::texType, v); }
void pfWindow::pr_setLocalHwType(int v) { setGfxWord(&_pfGfxTypeInfo::localHwType, v); }
void pfWindow::pr_setMachType(int v) { setGfxWord(&_pfGfxTypeInfo::machType, v); }
