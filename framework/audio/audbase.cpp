// The binding base: sound names kept until resolution, the entity's
// attached-class entry and the position, delete and copy callbacks that
// keep the sounds with their entity.
#include "audclasses.h"

#include <cstring>

// Bindings live in the shared arena. Because this allocator is noexcept, a null return makes the
// new-expression yield null without running the constructor.
void *audBase::operator new(size_t size) noexcept
{
    return ksCalloc(size, ksGetSharedArena());
}

void audBase::operator delete(void *block)
{
    ksFree(block);
}

// With no class info, the id and serial are both 0. Otherwise the serial is pre-incremented, so
// the first binding of a class gets 1. Each binding joins gAudio's list when the module exists.
audBase::audBase(int k, audClassInfo *ci)
    : classId(ci ? ci->id : 0), entity(nullptr), serial(ci ? ++ci->counter : 0), enabled(1),
      soundNames(new ksList(4)), sounds(new ksList(4)), kind(k), hooked(0), hookedPosition(0)
{
    name[0] = '\0';
    soundNames->setKeepOrder(1);
    sounds->setKeepOrder(1);
    if (gAudio && gAudio->bindings)
        gAudio->bindings->add(this);
}

audBase::~audBase()
{
    // Sounds are released and the entity unhooked before the lists holding them are deleted. The
    // module object is not removed from its own bindings list.
    for (int i = 0; i < numSounds(); i++)
        if (audSound *s = soundAt(i))
            s->release();
    unhookEntity();
    for (int i = 0; soundNames && i < soundNames->getNum(); i++)
        ksFree((*soundNames)[i]);
    if (gAudio && gAudio->bindings && this != gAudio)
        gAudio->bindings->remove(this);
    delete soundNames;
    delete sounds;
    soundNames = sounds = nullptr;
}

audSound *audBase::soundAt(int i) const
{
    // Returns null when there is no list or the index is out of range.
    return sounds && i >= 0 && i < sounds->getNum() ? static_cast<audSound *>((*sounds)[i]) : nullptr;
}

int audBase::holds(const audSound *s) const
{
    return sounds && sounds->getIndex(s) >= 0;
}

void audBase::addSoundName(const char *soundName)
{
    // A null name is kept as an empty string. If the copy fails, the name is dropped.
    if (char *c = audCopyString(soundName ? soundName : ""))
        soundNames->add(c);
}

void audBase::addResolvedSound(audSound *s)
{
    if (!s)
        return;
    sounds->add(s);
    // With no entity yet, the calculations wait for resolveBase.
    if (entity)
        s->installCalculations(entity);
}

void audBase::resolveNames(bool keepNames)
{
    // Names that findSound cannot match add nothing, and unless kept they are freed with the rest.
    for (int i = 0; i < soundNames->getNum(); i++)
        if (audSound *s = audSound::findSound(static_cast<const char *>((*soundNames)[i])))
            sounds->add(s);
    if (keepNames)
        return;
    for (int i = 0; i < soundNames->getNum(); i++)
        ksFree((*soundNames)[i]);
    soundNames->reset();
}

void audBase::resolve()
{
    resolveBase(true);
}

void audBase::resolveBase(bool position)
{
    // Only the sounds added by this resolution get calculations here. Sounds added earlier through
    // addResolvedSound already had them installed when an entity was present.
    const int before = numSounds();
    resolveNames(false);
    for (int i = before; i < numSounds(); i++)
        if (entity)
            soundAt(i)->installCalculations(entity);
    if (!entity)
        return;
    hookEntity(position);
    ksGetPos(entity, gAudio->scratch);
    updateInstance(entity);
}

void audBase::hookEntity(bool position)
{
    // The hooked flag makes each callback go onto the entity at most once.
    if (!entity || hooked)
        return;
    hooked = 1;
    ksAddClass(entity, this);
    if (position) {
        ksAddFunc(entity, KS_POS_FUNC, &audBase::updateCb, this);
        hookedPosition = 1;
    }
    ksAddFunc(entity, KS_DELETE_FUNC, &audBase::deleteCb, this);
    // copyCb takes three arguments, so it is cast through a plain function pointer to the callback
    // type.
    ksAddFunc(entity, KS_COPY_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(&audBase::copyCb)), this);
}

void audBase::unhookEntity()
{
    if (!entity || !hooked)
        return;
    ksRemClass(entity, this);
    // The position callback is removed only if hookEntity added it.
    if (hookedPosition)
        ksDelFunc(entity, KS_POS_FUNC, &audBase::updateCb, this);
    ksDelFunc(entity, KS_DELETE_FUNC, &audBase::deleteCb, this);
    ksDelFunc(entity, KS_COPY_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(&audBase::copyCb)), this);
    hooked = hookedPosition = 0;
}

void audBase::updateInstance(void *ent)
{
    if (!enabled || !ent)
        return;
    ksGetPos(ent, gAudio->scratch);
    const double t = audRunTime();
    for (int i = 0; i < numSounds(); i++)
        soundAt(i)->updatePositionParameters(gAudio->scratch, ent, t);
}

void audBase::deleteInstance(void *)
{
    for (int i = numSounds() - 1; i >= 0; i--)
        soundAt(i)->release();
}

void audBase::entityGone(void *ent)
{
    // Clearing the hooked flags makes a later unhookEntity, such as the destructor's, return early
    // instead of touching the dying entity.
    if (entity == ent) {
        entity = nullptr;
        hooked = hookedPosition = 0;
    }
}

void audBase::updateCb(void *ent, void *binding)
{
    static_cast<audBase *>(binding)->updateInstance(ent);
}

void audBase::deleteCb(void *ent, void *binding)
{
    auto *b = static_cast<audBase *>(binding);
    b->deleteInstance(ent);
    // The entity is being destroyed: its callback lists and attached list
    // go with it, so the binding must not reach back into it, and its
    // sounds were released just now.
    b->entityGone(ent);
    // The sounds were already released by deleteInstance. Emptying the list keeps the destructor
    // from releasing them a second time, and its unhookEntity does nothing since the entity is now
    // null.
    if (b->sounds)
        b->sounds->reset();
    delete b;
}

void audBase::copyCb(void *dst, void *src, void *binding)
{
    static_cast<audBase *>(binding)->copyInstance(dst, src);
}

char *audCopyString(const char *s)
{
    // `s` must not be null. A failed allocation returns null.
    const size_t n = strlen(s) + 1;
    char *c = static_cast<char *>(ksMalloc(n, ksGetSharedArena()));
    if (c)
        memcpy(c, s, n);
    return c;
}
