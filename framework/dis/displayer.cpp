/*
 * Builds named player wrappers in the shared, zero-filled arena. A null name or player, or a
 * player without a name, leaves the name empty, and only the player constructor sets plyr.
 */
#include "displayer.h"

#include "dismain.h"

#include "ksbase.h"
#include "player.h"

void *disPlayer::operator new(size_t size) noexcept
{
    return ksCalloc(size, ksGetSharedArena());
}

void disPlayer::operator delete(void *block)
{
    ksFree(block);
}

disPlayer::disPlayer() : plyr(nullptr)
{
    name[0] = '\0';
}

disPlayer::disPlayer(const char *n) : plyr(nullptr)
{
    disCopyText(name, sizeof name, n ? n : "");
}

disPlayer::disPlayer(ksPlayer *player) : plyr(player)
{
    const char *n = player ? player->getName() : nullptr;
    disCopyText(name, sizeof name, n ? n : "");
}

disPlayer::~disPlayer() = default;
