// OpenFlight sound records: the sound palette (opcode 93) and the sound
// records (opcode 91) of every file the reader loads, followed into the
// objects made from the file's data set, one sound per record and object.
// Records are file data: every field is read big-endian from the bytes,
// and every length and offset is checked against the record first.
#include "audclasses.h"

#include "endian.h"
#include "flight.h"
#include "ksdataset.h"
#include "ksentities.h"
#include "kspfmisc.h"

#include "pfscene.h"
#include "prmem.h"

#include <cstring>

namespace {

// Opcodes of the two record kinds this loader handles: sound records and the sound palette.
enum { OP_SOUND = 91, OP_PALETTE = 93 };
// Sizes in bytes. A sound record is copied as 88 bytes, the palette header takes 32 bytes before
// its 12-byte entries, and the palette data record has 12 bytes before its name block.
enum { BEAD_BYTES = 88, PALETTE_HEADER_BYTES = 32, ENTRY_BYTES = 12, DATA_HEAD_BYTES = 12 };

// Reads a signed 32-bit big-endian value at p.
int32_t be32(const uint8_t *p)
{
    return static_cast<int32_t>(plGetBE32(p));
}

const char *fileOf(const audFltFile *f)
{
    return f ? f->path : "";
}

// True only for a non-null Performer group node; only such nodes have their children walked.
bool isGroup(const void *n)
{
    return n && pfIsOfType(n, pfGetGroupClassType());
}

// Frees the palette entries, the record copies, both lists and the name block, then the file
// itself. Null lists are tolerated.
void freeFile(audFltFile *f)
{
    if (!f)
        return;
    for (int i = 0; f->entries && i < f->entries->getNum(); i++)
        ksFree((*f->entries)[i]);
    for (int i = 0; f->records && i < f->records->getNum(); i++)
        ksFree((*f->records)[i]);
    delete f->entries;
    delete f->records;
    if (f->names)
        ksFree(f->names);
    ksFree(f);
}
} // namespace

// Loader memory comes zeroed from the shared arena and goes back through ksFree.
void *audFltLdr::operator new(size_t size) noexcept
{
    return ksCalloc(size, ksGetSharedArena());
}

void audFltLdr::operator delete(void *block)
{
    ksFree(block);
}

// The constructor installs the callbacks at once, so the loader must exist before the files and
// objects it should see are loaded.
audFltLdr::audFltLdr(int makeSounds)
    : files(new ksList(2)), current(nullptr), beadRefs(new ksList(2)), makeSoundsForObjects(makeSounds),
      flightSounds(new ksList(2)), position(ksNewPos())
{
    files->setKeepOrder(1);
    beadRefs->setKeepOrder(1);
    flightSounds->setKeepOrder(1);
    installCallbacks();
}

audFltLdr::~audFltLdr()
{
    // Callbacks are removed first, so none of them runs on the lists freed below.
    removeCallbacks();
    for (int i = 0; i < beadRefs->getNum(); i++)
        ksFree((*beadRefs)[i]);
    for (int i = 0; i < files->getNum(); i++)
        freeFile(static_cast<audFltFile *>((*files)[i]));
    for (int i = 0; i < flightSounds->getNum(); i++)
        ksFree((*flightSounds)[i]);
    delete files;
    delete beadRefs;
    delete flightSounds;
    ksDelPos(position);
}

// Per-file init and exit callbacks bracket the record callbacks, and the object class init
// callback hooks every new object.
void audFltLdr::installCallbacks()
{
    ksAddClassFunc(KS_OBJECT_CLASS, KS_INIT_CLASS_FUNC, &audFltLdr::newObjCb, this);
    _ksAddFltFunc(KSFLT_CB_INIT, 0, static_cast<mgLoadFunc>(&audFltLdr::loadFlightInitCb), this);
    _ksAddFltFunc(KSFLT_CB_BEAD, OP_PALETTE, static_cast<mgBeadFunc>(&audFltLdr::audioPaletteCb), this);
    _ksAddFltFunc(KSFLT_CB_BEAD, OP_SOUND, static_cast<mgBeadFunc>(&audFltLdr::audioBeadCb), this);
    _ksAddFltFunc(KSFLT_CB_EXIT, 0, static_cast<mgLoadFunc>(&audFltLdr::loadFlightExitCb), this);
}

void audFltLdr::removeCallbacks()
{
    ksDelClassFunc(KS_OBJECT_CLASS, KS_INIT_CLASS_FUNC, &audFltLdr::newObjCb);
    _ksDelFltFunc(KSFLT_CB_INIT, 0, static_cast<mgLoadFunc>(&audFltLdr::loadFlightInitCb));
    _ksDelFltFunc(KSFLT_CB_BEAD, OP_PALETTE, static_cast<mgBeadFunc>(&audFltLdr::audioPaletteCb));
    _ksDelFltFunc(KSFLT_CB_BEAD, OP_SOUND, static_cast<mgBeadFunc>(&audFltLdr::audioBeadCb));
    _ksDelFltFunc(KSFLT_CB_EXIT, 0, static_cast<mgLoadFunc>(&audFltLdr::loadFlightExitCb));
}

// ------------------------------------------------------------ file callbacks

void audFltLdr::loadFlightInitCb(void *ds, void *data)
{
    // Starts a record for each file being loaded and makes it current. The record callbacks that
    // follow attach their data to it.
    auto *ldr = static_cast<audFltLdr *>(data);
    auto *f = static_cast<audFltFile *>(ksCalloc(sizeof(audFltFile), ksGetSharedArena()));
    if (!f)
        return;
    f->dataSet = static_cast<ksDataSet *>(ds);
    f->entries = new ksList(4);
    f->records = new ksList(4);
    f->entries->setKeepOrder(1);
    f->records->setKeepOrder(1);
    if (ds)
        ksGetName(ds, f->path);
    ldr->files->add(f);
    ldr->current = f;
}

// Nothing happens at file end, and current stays on the last file.
void audFltLdr::loadFlightExitCb(void *, void *) {}

int audFltLdr::audioPaletteCb(int, char *record, pfNode *node, void *data)
{
    return static_cast<audFltLdr *>(data)->audioPalette(reinterpret_cast<const uint8_t *>(record), node);
}

int audFltLdr::audioBeadCb(int, char *record, pfNode *node, void *data)
{
    return static_cast<audFltLdr *>(data)->audioBead(reinterpret_cast<const uint8_t *>(record), node);
}

int audFltLdr::audioPalette(const uint8_t *rec, pfNode *)
{
    audFltFile *f = current;
    if (!f || !rec)
        return 0;
    // The record length is the big-endian 16-bit value at byte 2. Lengths below 8 cannot hold the
    // type word at byte 4.
    const int len = plGetBE16(rec + 2);
    if (len < 8) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Sound palette record of \"%s\" is %d bytes, too short; ignored.",
                 fileOf(f), len);
        return 0;
    }
    // A type word of 1 marks the header with its entry table; any other value marks the data
    // record with the file-name block.
    if (be32(rec + 4) == 1) {
        if (len < PALETTE_HEADER_BYTES) {
            ksNotify(KS_NFY_WARN, 0,
                     "KSAUDIO: Sound palette header of \"%s\" is %d bytes, shorter than %d; ignored.", fileOf(f),
                     len, PALETTE_HEADER_BYTES);
            return 0;
        }
        // The eight header words are kept from byte 0, so header[3], at byte 12, is the sound
        // count.
        for (int i = 0; i < 8; i++)
            f->header[i] = be32(rec + 4 * i);
        int n = f->header[3];
        const int room = (len - PALETTE_HEADER_BYTES) / ENTRY_BYTES;
        // A count that does not fit is cut to what the record holds. With len 68, room is (68 -
        // 32) / 12 = 3, so a count of 5 reads 3 entries; a negative count reads none.
        if (n < 0 || n > room) {
            ksNotify(KS_NFY_WARN, 0,
                     "KSAUDIO: Sound palette header of \"%s\" names %d sounds, its %d bytes hold %d.",
                     fileOf(f), n, len, room);
            n = n < 0 ? 0 : room;
        }
        ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Loading audio header ... num sounds = <%d>.", n);
        for (int i = 0; i < n; i++) {
            // Each entry has three words: the index, a second value, and the offset of its file
            // name in the name block.
            const uint8_t *e = rec + PALETTE_HEADER_BYTES + ENTRY_BYTES * i;
            auto *entry = static_cast<audFltPalEntry *>(ksCalloc(sizeof(audFltPalEntry), ksGetSharedArena()));
            if (!entry)
                break;
            entry->index = be32(e);
            entry->second = be32(e + 4);
            entry->offset = be32(e + 8);
            ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Sound <%d> filename offset is <%d>.", entry->index, entry->offset);
            f->entries->add(entry);
        }
        return 0;
    }
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Loading sound palette data record.");
    if (len < DATA_HEAD_BYTES) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Sound palette data of \"%s\" is %d bytes, shorter than %d; ignored.",
                 fileOf(f), len, DATA_HEAD_BYTES);
        return 0;
    }
    // The name block length at byte 8 must fit in the bytes after the 12-byte head, so the copy
    // below stays inside the record.
    const int32_t l = be32(rec + 8);
    if (l < 0 || l > len - DATA_HEAD_BYTES) {
        ksNotify(KS_NFY_WARN, 0,
                 "KSAUDIO: Sound palette data of \"%s\" names %d bytes of file names, its record holds %d; ignored.",
                 fileOf(f), l, len - DATA_HEAD_BYTES);
        return 0;
    }
    // The extra byte holds a terminator, so the last name ends even if the block does not. A later
    // data record replaces the earlier block.
    char *names = static_cast<char *>(ksMalloc(static_cast<size_t>(l) + 1, ksGetSharedArena()));
    if (!names)
        return 0;
    memcpy(names, rec + DATA_HEAD_BYTES, static_cast<size_t>(l));
    names[l] = '\0';
    for (int i = 0; i < 3; i++)
        f->dataHead[i] = be32(rec + 4 * i);
    if (f->names)
        ksFree(f->names);
    f->names = names;
    f->namesLength = l;
    return 0;
}

int audFltLdr::audioBead(const uint8_t *rec, pfNode *node)
{
    audFltFile *f = current;
    if (!f || !rec)
        return 0;
    const int len = plGetBE16(rec + 2);
    if (len < BEAD_BYTES) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Sound record of \"%s\" is %d bytes, shorter than %d; ignored.",
                 fileOf(f), len, BEAD_BYTES);
        return 0;
    }
    // Keeps a copy of the first 88 bytes of each sound record, with its scene node and file, for
    // lookup once the objects are made. Bytes past 88 are not kept.
    auto *b = static_cast<s_mgKsSoundBead *>(ksCalloc(sizeof(s_mgKsSoundBead), ksGetSharedArena()));
    if (!b)
        return 0;
    memcpy(b->bytes, rec, BEAD_BYTES);
    b->node = node;
    b->file = f;
    // The precision bounds the read of the name field, which need not end in a null.
    ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Loading audiobead <%.7s> under node <0x%lx>.",
             reinterpret_cast<const char *>(b->bytes + 4), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(node)));
    f->records->add(b);
    return 0;
}

// ---------------------------------------------------------- object callbacks

int audFltLdr::newObjCb(void *obj, void *data)
{
    // Hooks each new object with postMakeDS and preFlatten. When makeSounds was set, it also hooks
    // makeObjCb, which builds the sounds and places them.
    auto *ldr = static_cast<audFltLdr *>(data);
    ksAddFunc(obj, KSOBJ_CONVERTED_FUNC, &audFltLdr::postMakeDSCb, ldr);
    ksAddFunc(obj, KSOBJ_PARTS_FUNC, &audFltLdr::preFlattenCb, ldr);
    if (ldr->makeSoundsForObjects)
        ksAddFunc(obj, KSOBJ_MADE_FUNC, &audFltLdr::makeObjCb, ldr);
    return 0;
}

void audFltLdr::postMakeDSCb(void *obj, void *data)
{
    static_cast<audFltLdr *>(data)->postMakeDS(static_cast<ksObject *>(obj));
}

void audFltLdr::preFlattenCb(void *obj, void *data)
{
    static_cast<audFltLdr *>(data)->preFlatten(static_cast<ksObject *>(obj));
}

void audFltLdr::makeObjCb(void *obj, void *data)
{
    auto *ldr = static_cast<audFltLdr *>(data);
    ldr->resolveSoundBeads(static_cast<ksObject *>(obj));
    ldr->resolveFlightSounds(static_cast<ksObject *>(obj));
}

// Walks the data set tree and the object tree in step, child i against child i, and returns the
// object node in the same place as want. It stops at the shorter child list. If want is the first
// child of the data set root's second child, the result is the first child of the object root's
// second child.
pfNode *audFltLdr::findObjNodeFromDsNode(pfNode *dsNode, pfNode *objNode, pfNode *want)
{
    if (!dsNode || !objNode)
        return nullptr;
    if (dsNode == want)
        return objNode;
    if (!isGroup(dsNode) || !isGroup(objNode))
        return nullptr;
    const int n = pfGetNumChildren(dsNode), m = pfGetNumChildren(objNode);
    for (int i = 0; i < n && i < m; i++)
        if (pfNode *found = findObjNodeFromDsNode(pfGetChild(dsNode, i), pfGetChild(objNode, i), want))
            return found;
    return nullptr;
}

void audFltLdr::postMakeDS(ksObject *obj)
{
    ksNotify(KS_NFY_DEBUG, 0, "DIREZUZOVO: Post make for object <0x%lx>.",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(obj)));
    ksDataSet *ds = ksGetObjDS(obj);
    if (!ds)
        return;
    // Adds a reference for each sound record of every loaded file whose data set is this object's.
    // The reference carries the matching object node when the record had a scene node.
    for (int i = 0; i < files->getNum(); i++) {
        auto *f = static_cast<audFltFile *>((*files)[i]);
        if (f->dataSet != ds)
            continue;
        for (int j = 0; j < f->records->getNum(); j++) {
            auto *b = static_cast<s_mgKsSoundBead *>((*f->records)[j]);
            ksNotify(KS_NFY_DEBUG, 0, "DIREZUZOVO: Resolving object node pointers for sound <%.8s>.",
                     reinterpret_cast<const char *>(b->bytes + 4));
            auto *ref = static_cast<audFltBeadRef *>(ksCalloc(sizeof(audFltBeadRef), ksGetSharedArena()));
            // If an allocation fails, the remaining records get no reference for this object.
            if (!ref)
                return;
            ref->bead = b;
            ref->object = obj;
            if (b->node)
                ref->objNode = findObjNodeFromDsNode(static_cast<pfNode *>(ksGetDSPfObj(ds)), ksGetObjPfNode(obj),
                                                     b->node);
            beadRefs->add(ref);
        }
    }
}

void audFltLdr::preFlatten(ksObject *obj)
{
    ksNotify(KS_NFY_DEBUG, 0, "DIREZUZOVO: Pre flatten for object <0x%lx>.",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(obj)));
    for (int i = 0; i < beadRefs->getNum(); i++) {
        auto *ref = static_cast<audFltBeadRef *>((*beadRefs)[i]);
        if (ref->object != obj)
            continue;
        ksNotify(KS_NFY_DEBUG, 0, "DIREZUZOVO: Resolving object part pointer for sound <%.8s>.",
                 reinterpret_cast<const char *>(ref->bead->bytes + 4));
        // Takes the first owner of the object node that is a part of this same object. With no
        // node, or no such owner, part stays null and the sound goes to the object.
        ref->part = nullptr;
        ksList *owners = ref->objNode ? _ksOwnerList(ref->objNode) : nullptr;
        for (int j = 0; owners && j < owners->getNum() && !ref->part; j++) {
            void *o = (*owners)[j];
            if (o && ksGetType(o) == KS_PART_CLASS && ksGetPartObj(static_cast<ksPart *>(o)) == obj)
                ref->part = static_cast<ksPart *>(o);
        }
    }
}

// -------------------------------------------------------------- the sounds

void audFltLdr::getSoundData(const s_mgKsSoundBead *b, audFltSoundData *d)
{
    // Fills d from the copied record and its file's palette. The palette index at byte 16 picks
    // the entry, and the entry's offset locates the file name. With no matching entry, d stays
    // zeroed with found 0.
    memset(d, 0, sizeof *d);
    const uint8_t *r = b->bytes;
    const audFltFile *f = b->file;
    const int32_t index = be32(r + 16);
    const audFltPalEntry *entry = nullptr;
    for (int i = 0; f && i < f->entries->getNum() && !entry; i++) {
        auto *e = static_cast<const audFltPalEntry *>((*f->entries)[i]);
        if (e->index == index)
            entry = e;
    }
    if (!entry) {
        ksNotify(KS_NFY_WARN, 0, "KSAUDIO: Cannot find palette data with sound name!");
        return;
    }
    d->found = 1;
    // A name outside the name block, or one that does not end inside it,
    // is no name.
    if (f->names && entry->offset >= 0 && entry->offset < f->namesLength) {
        const char *start = f->names + entry->offset;
        // Only the bytes from the offset to the block end are searched for the terminator: with
        // namesLength 20 and offset 15, only 5 bytes are searched.
        const size_t room = static_cast<size_t>(f->namesLength - entry->offset);
        const void *nul = memchr(start, '\0', room);
        if (nul) {
            const size_t n = static_cast<const char *>(nul) - start;
            // A name that would not fit together with its terminator leaves fileName empty.
            if (n < sizeof d->fileName)
                memcpy(d->fileName, start, n + 1);
        }
    }
    // The 8 name bytes at byte 4 are copied and then terminated; the position comes from the
    // doubles at bytes 24, 32 and 40.
    memcpy(d->soundName, r + 4, 8);
    d->soundName[8] = '\0';
    d->xyz[0] = static_cast<float>(plGetBEDouble(r + 24));
    d->xyz[1] = static_cast<float>(plGetBEDouble(r + 32));
    d->xyz[2] = static_cast<float>(plGetBEDouble(r + 40));
    d->spl = plGetBEFloat(r + 60);
    d->pbend = plGetBEFloat(r + 64);
    // Priority is 1 when the float at byte 68 exceeds 0.5, and 0 otherwise.
    d->priority = plGetBEFloat(r + 68) > 0.5f ? 1 : 0;
    const uint32_t flags = plGetBE32(r + 80);
    // The top three bits of the word at byte 80 select Doppler, absorption and delay, in that
    // order.
    d->doppler = (flags & 0x80000000u) != 0;
    d->absorption = (flags & 0x40000000u) != 0;
    d->delay = (flags & 0x20000000u) != 0;
}

// Builds an audio sound from d. It sets the flags and levels as properties, names the sound after
// the record, and places it at the record's position with zero orientation. The wave, named after
// the file, is attached only if it was made.
s_tnSound *audFltLdr::makeSound(const audFltSoundData &d)
{
    void *wave = tnNewWav();
    if (wave)
        tnName(wave, d.fileName);
    s_tnSound *s = tnNewSnd();
    if (!s)
        return nullptr;
    tnProp(s, TN_SND_DOPPLER, d.doppler ? 1.0f : 0.0f);
    tnProp(s, TN_SND_DELAY, d.delay ? 1.0f : 0.0f);
    tnProp(s, TN_SND_ABSORPTION, d.absorption ? 1.0f : 0.0f);
    tnProp(s, TN_SND_SPL, d.spl);
    tnProp(s, TN_SND_PBEND, d.pbend);
    tnProp(s, TN_SND_PRIORITY, d.priority ? 1.0f : 0.0f);
    tnName(s, d.soundName);
    ksPosVec(position, d.xyz[0], d.xyz[1], d.xyz[2], 0.0f, 0.0f, 0.0f);
    tnPos(s, position);
    if (wave)
        tnSndWave(s, wave);
    return s;
}

void audFltLdr::resolveSoundBeads(ksObject *obj)
{
    // Makes one sound for each reference of this object, even when no palette entry was found. The
    // sound is bound to the part found in preFlatten, or else to the object, and queued for
    // resolveFlightSounds.
    for (int i = 0; i < beadRefs->getNum(); i++) {
        auto *ref = static_cast<audFltBeadRef *>((*beadRefs)[i]);
        if (ref->object != obj)
            continue;
        audFltSoundData d;
        getSoundData(ref->bead, &d);
        s_tnSound *s = makeSound(d);
        auto *fs = static_cast<audFltSound *>(ksCalloc(sizeof(audFltSound), ksGetSharedArena()));
        if (!fs)
            return;
        fs->object = obj;
        fs->entity = ref->part ? static_cast<void *>(ref->part) : static_cast<void *>(obj);
        fs->sound = s;
        flightSounds->add(fs);
        char entName[KS_NAME_SIZE] = "";
        ksGetName(fs->entity, entName);
        ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Adding sound <%s/%s> to obj/part <%s>.", d.soundName, d.fileName,
                 entName);
    }
}

void audFltLdr::resolveFlightSounds(ksObject *obj)
{
    // With an object, nothing happens until the audio system is configured, and only that object's
    // queued sounds are handled. A null object handles every queued sound.
    if (obj && !(gAudio && gAudio->configured))
        return;
    // Walking from the end means remove(i) shifts only entries that were already visited.
    for (int i = flightSounds->getNum() - 1; i >= 0; i--) {
        auto *fs = static_cast<audFltSound *>((*flightSounds)[i]);
        // Entries with no sound stay in the queue.
        if (!fs->sound || (obj && fs->object != obj))
            continue;
        char sceneName[KS_NAME_SIZE];
        // The sound is added to every audio scene that has the same name as a scene holding its
        // object.
        for (int k = 0; k < ksGetNumScene(); k++) {
            ksScene *scene = ksGetScene(k);
            bool holds = false;
            for (int j = 0; j < ksGetSceneNumObj(scene) && !holds; j++)
                holds = ksGetSceneObj(scene, j) == fs->object;
            if (!holds)
                continue;
            sceneName[0] = '\0';
            ksGetName(scene, sceneName);
            if (s_tnScene *ts = tnFindScene(sceneName)) {
                tnAddSceneSnd(ts, fs->sound);
                char sndName[KS_NAME_SIZE] = "";
                tnGetName(fs->sound, sndName);
                ksNotify(KS_NFY_DEBUG, 0, "KSAUDIO: Adding sound <%s> to scene <%s>.", sndName, sceneName);
            }
        }
        // findObject makes a binding if the object has none yet. Such a binding starts with
        // enableFltSounds at 0, so its sounds are not attached.
        audObject *ob = audObject::findObject(fs->object);
        if (ob && ob->enableFltSounds) {
            audSound::newTnSound(fs->sound, 0);
            ksAddSnd(fs->entity, fs->sound);
            // The sound is registered and attached to its entity and triggered with -1 times; when
            // triggerFltSounds is set, a second trigger call is made with 2 and 0.0.
            ksSndTriggerTime(fs->sound, 0, -1.0, -1.0);
            if (ob->triggerFltSounds)
                ksSndTriggerTime(fs->sound, 2, -1.0, 0.0);
        }
        // Each handled entry is dequeued and freed, whether or not its sound was attached.
        flightSounds->remove(i);
        ksFree(fs);
    }
}
