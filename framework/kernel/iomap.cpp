// The I/O map and its devices.
#include "iomap.h"

#include <cstdlib>
#include <cstring>

namespace {
// The device pointer array starts at this many entries and grows by the same amount.
constexpr int kGrowth = 50;

// Slot bytes of the built-in types 1 to 9, event word included.
const int builtInSlots[] = {156, 68, 132, 12, 8, 8, 8, 8, 261};

// Slots follow one another; each starts on a 4-byte boundary so the event
// word and int or float data after any slot (the 261 bytes of type 9
// included) are aligned.
int stride(int slot)
{
    // Rounds up to a multiple of 4, e.g. 261 becomes 264, while 12 stays 12.
    return (slot + 3) & ~3;
}
} // namespace

// ----------------------------------------------------------------- VIODev

VIODev::VIODev(int t, int s, int p) : ksCommon(KS_IODEV_CLASS, nullptr), type(t), size(s), prop(p)
{
    for (int i = 0; i < MaxBufs; i++) {
        data[i] = nullptr;
        events[i] = nullptr;
    }
    // Built-in types ignore the size given and record -1, because their slot comes from
    // builtInSlots. A user device's size is rounded up to 4 bytes, e.g. 10 becomes 12. An invalid
    // type keeps its size but has slot size 0, which later makes configure fail.
    if (type >= 1 && type <= 9) {
        size = -1;
    } else if (type == KS_IODEV_USER) {
        size = (s + 3) & ~3;
    } else {
        ksNotify(KS_NFY_WARN, 0, "ksMakeIODev: Invalid device type");
    }
    // A buffering outside AUTO to SINGLE falls back to AUTO.
    if (prop < KS_IODEV_AUTO || prop > KS_IODEV_SINGLE) {
        ksNotify(KS_NFY_WARN, 0, "ksMakeIODev: Bad prop. Using Default");
        prop = KS_IODEV_AUTO;
    }
}

int VIODev::slotSize() const
{
    if (type >= 1 && type <= 9)
        return builtInSlots[type - 1];
    // A user slot adds the 4-byte event word, e.g. size 12 gives a slot of 16 bytes.
    if (type == KS_IODEV_USER && size >= 0)
        return size + 4;
    return 0;
}

// ----------------------------------------------------------------- ksIOMap

int ksIOMap::initClass()
{
    // The constructor sets gIo itself, so one call makes the single map.
    if (!gIo)
        new ksIOMap;
    return 0;
}

ksIOMap::ksIOMap()
    : ksCommon(KS_IOMAP_CLASS, nullptr), state(0), count(0), capacity(0), devs(nullptr), autoSize(0), autoCount(0),
      autoBufs(3), autoBuffers(nullptr), doubleSize(0), doubleCount(0), doubleBuffers(nullptr), singleSize(0),
      singleCount(0), singleBuffer(nullptr)
{
    void *arena = ksGetSharedArena();
    // Without a shared arena the process exits, because every buffer must live there for all
    // processes.
    if (!arena) {
        ksNotify(KS_NFY_WARN, 0, "ksInitIOMap: Could not get shared memory pointer");
        exit(-1);
    }
    capacity = kGrowth;
    devs = static_cast<VIODev **>(ksCalloc(static_cast<size_t>(capacity) * sizeof(VIODev *), arena));
    state = Initialised;
    gIo = this;
}

void ksIOMap::setAutoBuf(int n)
{
    // The count of auto buffers can change only between construction and configure; it defaults to
    // 3.
    if (!(state & Initialised)) {
        ksNotify(KS_NFY_NOTE, 0, "ksIOMapAutoBuf: IO Map not initialized");
        return;
    }
    if (state & Configured) {
        ksNotify(KS_NFY_NOTE, 0, "ksIOMapAutoBuf: IO Map already configured");
        return;
    }
    // Allowed values are 1 to 3, matching MaxBufs; anything else becomes 1.
    if (n < 1 || n > 3) {
        ksNotify(KS_NFY_WARN, 0, "ksIOMAPAutoBuf: Bad number of buffers: %d. Using 1", n);
        n = 1;
    }
    autoBufs = n;
}

VIODev *ksIOMap::findDev(const char *name) const
{
    if (!name)
        return nullptr;
    // The hash is compared first, and strcmp runs only on a hash match.
    const uint32_t hash = ksHashString(name);
    for (int i = 0; i < count; i++) {
        const char *n = devs[i]->getName();
        if (devs[i]->getNameHash() == hash && n && strcmp(n, name) == 0)
            return devs[i];
    }
    return nullptr;
}

int ksIOMap::makeIODev(const char *name, int type, int size, int prop)
{
    if (!(state & Initialised)) {
        ksNotify(KS_NFY_NOTE, 0, "ksMakeIODev: IO Map not initialized");
        return -1;
    }
    if (state & Configured) {
        ksNotify(KS_NFY_NOTE, 0, "ksMakeIODev: IO Map already configured");
        return -1;
    }
    if (!name || !devs)
        return -1;
    if (findDev(name)) {
        ksNotify(KS_NFY_WARN, 0, "ksMakeIODev: Duplicate device Name: %s", name);
        return -1;
    }
    // The array grows once count reaches capacity - 1, so one entry always stays spare. A failed
    // reallocation returns -2 and keeps the old array.
    if (count >= capacity - 1) {
        auto *grown =
            static_cast<VIODev **>(ksRealloc(devs, static_cast<size_t>(capacity + kGrowth) * sizeof(VIODev *)));
        if (!grown)
            return -2;
        devs = grown;
        capacity += kGrowth;
    }
    auto *dev = new VIODev(type, size, prop);
    if (!dev)
        return -2;
    dev->setName(name);
    devs[count++] = dev;
    return 0;
}

int ksIOMap::configureAll()
{
    if (gIo)
        gIo->configure();
    return 0;
}

int ksIOMap::configure()
{
    if (!(state & Initialised)) {
        ksNotify(KS_NFY_NOTE, 0, "ksConfigIOMap: IO Map not initialized");
        return -1;
    }
    // With no devices, the map is still marked configured but -1 is returned, so every later
    // lookup reports an invalid name.
    if (count == 0) {
        ksNotify(KS_NFY_NOTE, 0, "ksConfigIOMap: No devices defined: %d", count);
        state |= Configured;
        return -1;
    }
    // Index 0 holds auto, 1 double and 2 single devices. For example, auto devices of type 4 (12
    // bytes) and type 9 (264 after stride) give autoSize 276.
    int sizes[3] = {0, 0, 0}, counts[3] = {0, 0, 0};
    for (int i = 0; i < count; i++) {
        const int slot = devs[i]->slotSize();
        // An unknown type stops configuration here, before anything is allocated and before
        // Configured is set.
        if (!slot) {
            ksNotify(KS_NFY_WARN, 0, "ksConfigIOMap: Internal error");
            return -1;
        }
        const int kind = devs[i]->prop - KS_IODEV_AUTO;
        sizes[kind] += stride(slot);
        counts[kind]++;
    }
    autoSize = sizes[0];
    autoCount = counts[0];
    doubleSize = sizes[1];
    doubleCount = counts[1];
    singleSize = sizes[2];
    singleCount = counts[2];

    void *arena = ksGetSharedArena();
    // The pointer arrays are always made. Each buffer is made only when its kind holds bytes, so
    // an empty kind keeps null buffers.
    autoBuffers = static_cast<char **>(ksCalloc(static_cast<size_t>(autoBufs) * sizeof(char *), arena));
    doubleBuffers = static_cast<char **>(ksCalloc(2 * sizeof(char *), arena));
    if (!autoBuffers || !doubleBuffers)
        return -2;
    for (int j = 0; autoSize && j < autoBufs; j++)
        if (!(autoBuffers[j] = static_cast<char *>(ksCalloc(static_cast<size_t>(autoSize), arena))))
            return -2;
    for (int j = 0; doubleSize && j < 2; j++)
        if (!(doubleBuffers[j] = static_cast<char *>(ksCalloc(static_cast<size_t>(doubleSize), arena))))
            return -2;
    if (singleSize && !(singleBuffer = static_cast<char *>(ksCalloc(static_cast<size_t>(singleSize), arena))))
        return -2;

    // The second pass uses the same strides as the sizing pass, so offsets end exactly at each
    // kind's size. In every buffer of its kind, a device gets its event word at its offset and its
    // data 4 bytes after it; for example, the second auto device above gets its event at buf+12
    // and its data at buf+16.
    int offsets[3] = {0, 0, 0};
    for (int i = 0; i < count; i++) {
        VIODev *d = devs[i];
        const int kind = d->prop - KS_IODEV_AUTO;
        const int n = kind == 0 ? autoBufs : (kind == 1 ? 2 : 1);
        for (int j = 0; j < n; j++) {
            char *buf = kind == 0 ? autoBuffers[j] : (kind == 1 ? doubleBuffers[j] : singleBuffer);
            d->events[j] = reinterpret_cast<int32_t *>(buf + offsets[kind]);
            d->data[j] = buf + offsets[kind] + 4;
        }
        offsets[kind] += stride(d->slotSize());
    }
    state |= Configured;
    return 0;
}

void ksIOMap::sync()
{
    // Only after configure; before that the buffers do not exist.
    if (!(state & Configured)) {
        ksNotify(KS_NFY_NOTE, 0, "ksSyncIOMap: IO Map not configured");
        return;
    }
    if (autoCount && autoSize) {
        // Oldest first, so each buffer takes the contents its younger
        // neighbour had before this sync.
        for (int j = autoBufs - 1; j >= 1; j--)
            memcpy(autoBuffers[j], autoBuffers[j - 1], static_cast<size_t>(autoSize));
    }
    // The application buffer 0 is copied into buffer 1, and single-buffered devices are left as
    // they are.
    if (doubleCount && doubleSize)
        memcpy(doubleBuffers[1], doubleBuffers[0], static_cast<size_t>(doubleSize));
}

// Auto devices: APP gives 0, SECOND gives 1 (or 0 with a single buffer), OLDEST gives the last
// buffer. Double devices: APP 0 and SECOND 1. Single devices: only APP.
int ksIOMap::selectBuffer(const VIODev *dev, int which) const
{
    switch (dev->prop) {
    case KS_IODEV_AUTO:
        if (which == KS_IOBUF_APP)
            return 0;
        if (which == KS_IOBUF_SECOND)
            return autoBufs >= 2 ? 1 : 0;
        if (which == KS_IOBUF_OLDEST)
            return autoBufs - 1;
        return -1;
    case KS_IODEV_DOUBLE:
        if (which == KS_IOBUF_APP)
            return 0;
        if (which == KS_IOBUF_SECOND)
            return 1;
        return -1;
    default:
        return which == KS_IOBUF_APP ? 0 : -1;
    }
}

void *ksIOMap::getIODev(const char *name, int which)
{
    if (!(state & Configured)) {
        ksNotify(KS_NFY_NOTE, 0, "ksGetIODev: IO Map not configured");
        return nullptr;
    }
    VIODev *dev = findDev(name);
    if (!dev) {
        ksNotify(KS_NFY_WARN, 0, "ksGetIODev: Invalid name: %s", name ? name : "(null)");
        return nullptr;
    }
    const int j = selectBuffer(dev, which);
    if (j >= 0)
        return dev->data[j];
    // SECOND on a single-buffered device returns null. Any other refused request warns but still
    // returns the application buffer.
    if (which == KS_IOBUF_SECOND && dev->prop == KS_IODEV_SINGLE) {
        ksNotify(KS_NFY_WARN, 0, "ksGetIODev: Bad buf requested for this device: %d ", which);
        return nullptr;
    }
    ksNotify(KS_NFY_WARN, 0, "ksGetIODev: Bad buffer requested for this device: %d ", which);
    return dev->data[0];
}

int *ksIOMap::getIODevEvent(const char *name, int which)
{
    if (!(state & Configured)) {
        ksNotify(KS_NFY_NOTE, 0, "ksGetIODev: IO Map not configured");
        return nullptr;
    }
    VIODev *dev = findDev(name);
    if (!dev) {
        ksNotify(KS_NFY_WARN, 0, "ksGetIODevEvent: Invalid name: %s", name ? name : "(null)");
        return nullptr;
    }
    const int j = selectBuffer(dev, which);
    if (j >= 0)
        return dev->events[j];
    if (which == KS_IOBUF_SECOND)
        ksNotify(KS_NFY_WARN, 0, "ksGetIODevEvent: Bad buf requested for this device: %d ", which);
    else
        ksNotify(KS_NFY_WARN, 0, "ksGetIODevEvent: Bad buffer requested for this device: %d ", which);
    // Unlike getIODev, a refused event request always returns null.
    return nullptr;
}

int ksIOMap::getIODevType(const char *name)
{
    // Before configure this returns 0, and an unknown name returns -1.
    if (!(state & Configured)) {
        ksNotify(KS_NFY_NOTE, 0, "ksGetIODevType: IO Map not configured");
        return 0;
    }
    VIODev *dev = findDev(name);
    if (!dev) {
        ksNotify(KS_NFY_WARN, 0, "ksGetIODevType: Invalid name: %s", name ? name : "(null)");
        return -1;
    }
    return dev->type;
}

void ksIOMap::printBody()
{
    ksCommon::printBody();
    printf("%s", (state & Initialised) ? "\tInitialized\n" : "\tNot initialized\n");
    printf("\tState : 0x%X\n", static_cast<unsigned>(state));
    printf("There are %d devices with a max of %d\n", count, capacity);
    for (int i = 0; i < count; i++)
        printf("\t   device %d: 0x%lx\n", i + 1, _ksAddr(devs[i]));
    printf("\tAuto Buffer Size: %d\n", autoSize);
    printf("\tAuto Device Cnt : %d\n", autoCount);
    printf("\tAuto Buffer Cnt : %d\n", autoBufs);
}

// ------------------------------------------------------------------ flat

int ksMakeIODev(const char *name, int type, int size, int prop)
{
    // The flat calls answer -1 or null when no map exists.
    return ksCommon::gIo ? ksCommon::gIo->makeIODev(name, type, size, prop) : -1;
}

void *ksGetIODev(const char *name, int which)
{
    return ksCommon::gIo ? ksCommon::gIo->getIODev(name, which) : nullptr;
}

int *ksGetIODevEvent(const char *name, int which)
{
    return ksCommon::gIo ? ksCommon::gIo->getIODevEvent(name, which) : nullptr;
}

int ksGetIODevType(const char *name)
{
    return ksCommon::gIo ? ksCommon::gIo->getIODevType(name) : -1;
}
