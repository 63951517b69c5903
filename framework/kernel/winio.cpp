// Window input: each open window's batch of toolkit input events becomes
// key codes and window events in the window's queues, and the toolkit
// mouse becomes the mouse devices of the I/O map.
#include "window.h"

#include "iomap.h"
#include "system.h"

#include "lock.h"

#include <cstring>
#include <initializer_list>

namespace {
enum Dev {
    MouseEvent,
    MouseNX,
    MouseNY,
    MouseX,
    MouseY,
    MouseLeft,
    MouseRight,
    MouseMiddle,
    FirstSpaceball,
    NumDevs = 24
};

struct DevDef {
    const char *name;
    int type;
};
const DevDef devDefs[NumDevs] = {
    {"MouseEvent", KS_IODEV_INT},
    {"MouseNXscreen", KS_IODEV_FLOAT},
    {"MouseNYscreen", KS_IODEV_FLOAT},
    {"MouseXscreen", KS_IODEV_INT},
    {"MouseYscreen", KS_IODEV_INT},
    {"MouseLeftBut", KS_IODEV_INT},
    {"MouseRightBut", KS_IODEV_INT},
    {"MouseMiddleBut", KS_IODEV_INT},
    {"SpaceBallTranslationX", KS_IODEV_FLOAT},
    {"SpaceBallTranslationY", KS_IODEV_FLOAT},
    {"SpaceBallTranslationZ", KS_IODEV_FLOAT},
    {"SpaceBallRotationX", KS_IODEV_FLOAT},
    {"SpaceBallRotationY", KS_IODEV_FLOAT},
    {"SpaceBallRotationZ", KS_IODEV_FLOAT},
    {"SpaceBallPeriod", KS_IODEV_BUTTON},
    {"SpaceBallPick", KS_IODEV_BUTTON},
    {"SpaceBallButton1", KS_IODEV_BUTTON},
    {"SpaceBallButton2", KS_IODEV_BUTTON},
    {"SpaceBallButton3", KS_IODEV_BUTTON},
    {"SpaceBallButton4", KS_IODEV_BUTTON},
    {"SpaceBallButton5", KS_IODEV_BUTTON},
    {"SpaceBallButton6", KS_IODEV_BUTTON},
    {"SpaceBallButton7", KS_IODEV_BUTTON},
    {"SpaceBallButton8", KS_IODEV_BUTTON},
};

bool devicesMade;

// The application buffer's words of the devices. They are per process:
// each process looks them up itself once the map is configured (the
// buffers are in the shared arena, so the words are the same everywhere).
struct Devices {
    bool found;
    void *value[NumDevs];
    int *counter[NumDevs];
};
Devices devs;

bool lookUp()
{
    if (devs.found)
        return true;
    if (!ksCommon::gIo || !ksCommon::gIo->getReady())
        return false;
    for (int i = 0; i < NumDevs; i++)
        devs.value[i] = ksGetIODev(devDefs[i].name, KS_IOBUF_APP);
    for (int i : {MouseEvent, MouseLeft, MouseRight, MouseMiddle})
        devs.counter[i] = ksGetIODevEvent(devDefs[i].name, KS_IOBUF_APP);
    devs.found = true;
    return true;
}

int *intDev(int i)
{
    return static_cast<int *>(devs.value[i]);
}

float *floatDev(int i)
{
    return static_cast<float *>(devs.value[i]);
}

void bump(int i)
{
    if (devs.counter[i])
        ++*devs.counter[i];
}

// A key code of a toolkit device, 0 for a device that pushes none.
int keyOfDevice(int dev)
{
    if (dev >= PFUDEV_F1KEY && dev <= PFUDEV_F12KEY)
        return KS_KEY_F1 + dev - PFUDEV_F1KEY;
    if (dev >= PFUDEV_LEFTARROWKEY && dev <= PFUDEV_UPARROWKEY)
        return KS_KEY_LEFT + dev - PFUDEV_LEFTARROWKEY;
    if (dev == PFUDEV_WINQUIT)
        return KS_KEY_QUIT;
    if (dev == 16)
        return KS_KEY_DEVICE16;
    return 0;
}

// One of the normalised coordinates: x across `extent` pixels, -1 to 1.
// The division is in single precision and the scaling in double.
float normalised(int x, int extent)
{
    const float q = static_cast<float>(x) / static_cast<float>(extent);
    return static_cast<float>(static_cast<double>(q) * 2.0 - 1.0);
}
} // namespace

void ksWindow::initInput()
{
    if (devicesMade)
        return;
    devicesMade = true;
    for (const DevDef &d : devDefs)
        ksMakeIODev(d.name, d.type, 0, KS_IODEV_SINGLE);
    // The utility data pool the input process writes is opened here, in
    // the application before the toolkit forks, so every process finds the
    // same one.
    pfuInitUtil();
}

void ksWindow::setupIOMap()
{
    if (!gIo || !gIo->getReady()) {
        ksNotify(KS_NFY_WARN, 0, "setupIOMap: ksIOMap not initialized");
        return;
    }
    lookUp();
}

// ----------------------------------------------------------------- queues

void ksWindow::add(Queue &q, int v)
{
    if (queueLock)
        plLockAcquire(queueLock);
    q.index = q.index < QueueSize - 1 ? q.index + 1 : 0;
    if (q.count < QueueSize)
        q.count++;
    q.slot[q.index] = v;
    if (queueLock)
        plLockRelease(queueLock);
}

int ksWindow::take(Queue &q)
{
    if (queueLock)
        plLockAcquire(queueLock);
    int v = 0;
    if (q.count >= 1) {
        // A damaged index never reaches outside the ring.
        if (q.index < 0 || q.index >= QueueSize)
            q.index = 0;
        v = q.slot[q.index];
        q.count--;
        q.index = q.index > 0 ? q.index - 1 : QueueSize - 1;
    }
    if (queueLock)
        plLockRelease(queueLock);
    return v;
}

int ksWindow::getEvent()
{
    return take(eventQ);
}

int ksWindow::getKey()
{
    return take(keyQ);
}

void ksWindow::addEvent(int event)
{
    add(eventQ, event);
}

void ksWindow::addKey(int key)
{
    if (gSystem && key == gSystem->getExitKey())
        gSystem->setExit();
    add(keyQ, key);
}

void ksWindow::pushKey(int key)
{
    add(keyQ, key);
}

// ------------------------------------------------------------ per frame

int ksWindow::getInput()
{
    pfuGetEvents(&events);
    const int n = events.numDevs < PFUDEV_MAX ? events.numDevs : PFUDEV_MAX;
    for (int i = 0; i < n; i++) {
        const int d = events.devQ[i];
        if (d < 0 || d >= PFUDEV_MAX || events.devCount[d] <= 0)
            continue;
        if (d == PFUDEV_KEYBD) {
            const int keys = events.numKeys < PFUDEV_MAX_CHARS ? events.numKeys : PFUDEV_MAX_CHARS;
            for (int j = 0; j < keys; j++) {
                const int c = events.keyQ[j];
                // Each character code once per batch, in order of first
                // appearance.
                if (c >= 0 && c < PFUDEV_CHAR_CODES && events.keyCount[c] != 0) {
                    addKey(c);
                    events.keyCount[c] = 0;
                }
            }
        } else if (d == PFUDEV_REDRAW) {
            computeSize();
            addEvent(KS_WIN_EVENT_RESIZED);
            projRefresh = _ksWinChannelHooks.count ? _ksWinChannelHooks.count() : 0;
        } else if (int key = keyOfDevice(d)) {
            addKey(key);
        }
    }
    events.numDevs = 0;
    return 1;
}

int ksWindow::getMouseInput()
{
    pfuMouse m;
    memset(&m, 0, sizeof m);
    pfuGetMouse(&m);
    inWin = m.inWin;
    if (!lookUp() || !intDev(MouseX))
        return 0;
    const int w = right - left, h = top - bottom;

    // A button pressed since the last read counts as down in this one,
    // even when it was let go again before it: a click shorter than a
    // frame still reaches the application, once, and where it was made,
    // not where the pointer went after it.
    bool clicked = false;
    auto down = [&](int bit, int which) {
        const bool pressed = m.presses[which] != pressesSeen[which];
        pressesSeen[which] = m.presses[which];
        clicked |= pressed && !(m.flags & bit);
        return (m.flags & bit) || pressed ? bit : 0;
    };
    const int lb = down(PFUDEV_MOUSE_LEFT_DOWN, PFUDEV_PRESS_LEFT);
    const int mb = down(PFUDEV_MOUSE_MIDDLE_DOWN, PFUDEV_PRESS_MIDDLE);
    const int rb = down(PFUDEV_MOUSE_RIGHT_DOWN, PFUDEV_PRESS_RIGHT);
    const int x = clicked ? m.clickPosX : m.posX, y = clicked ? m.clickPosY : m.posY;

    *intDev(MouseX) = x;
    bump(MouseEvent);
    *intDev(MouseY) = y;
    bump(MouseEvent);
    // A window not measured yet has no extent to normalise by.
    if (w > 0 && floatDev(MouseNX))
        *floatDev(MouseNX) = normalised(x, w);
    if (h > 0 && floatDev(MouseNY))
        *floatDev(MouseNY) = normalised(y, h);
    struct {
        int dev, value;
    } buttons[] = {{MouseLeft, lb}, {MouseMiddle, mb}, {MouseRight, rb}};
    for (const auto &b : buttons) {
        if (int *v = intDev(b.dev))
            *v = b.value;
        if (b.value)
            bump(b.dev);
    }
    mouseX = x;
    mouseY = y;
    mouseLeft = lb;
    mouseMiddle = mb;
    mouseRight = rb;
    return 1;
}

// ------------------------------------------------------------------ flat

int ksGetWinEvent(ksWindow *win)
{
    return win ? win->getEvent() : 0;
}

void ksPushWinEvent(ksWindow *win, int event)
{
    if (win)
        win->pushEvent(event);
}

int ksGetWinKey(ksWindow *win)
{
    return win ? win->getKey() : 0;
}

void ksPushWinKey(ksWindow *win, int key)
{
    if (win)
        win->pushKey(key);
}

void ksGetMouse(ksMouse *mouse)
{
    if (!mouse || !lookUp() || !intDev(MouseX))
        return;
    auto value = [](int i) { return devs.value[i] ? *intDev(i) : 0; };
    auto counter = [](int i) { return devs.counter[i] ? *devs.counter[i] : 0; };
    mouse->nx = devs.value[MouseNX] ? *floatDev(MouseNX) : 0.0f;
    mouse->ny = devs.value[MouseNY] ? *floatDev(MouseNY) : 0.0f;
    mouse->x = value(MouseX);
    mouse->y = value(MouseY);
    mouse->event = counter(MouseEvent);
    mouse->left = value(MouseLeft);
    mouse->right = value(MouseRight);
    mouse->middle = value(MouseMiddle);
    mouse->leftEvents = counter(MouseLeft);
    mouse->rightEvents = counter(MouseRight);
    mouse->middleEvents = counter(MouseMiddle);
}

void ksGetSpaceball(short record[16])
{
    if (!record || !lookUp() || !devs.value[FirstSpaceball])
        return;
    for (int i = 0; i < 16; i++) {
        int32_t word = 0;
        if (devs.value[FirstSpaceball + i])
            memcpy(&word, devs.value[FirstSpaceball + i], sizeof word);
        record[i] = static_cast<short>(word & 0xffff);
    }
}
