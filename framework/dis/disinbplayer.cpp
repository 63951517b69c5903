/*
 * Creates the framework player that shows a received entity's object copy, and on deletion takes
 * it out of the module's inbound player list.
 */
#include "disinbplayer.h"

#include "dismain.h"

#include "player.h"

#include <cstdio>

disInbPlayer::disInbPlayer(disInbEntity *entity, ksObject *object) : inbEntity(entity)
{
    snprintf(name, sizeof name, "Inbound-Player%d", gDis->inbPlayerCount++);
    plyr = ksNewPlyr();
    if (!plyr) {
        ksNotify(KS_NFY_INFO, 0, "ERROR creating player");
        return;
    }
    ksName(plyr, name);
    ksAddPlyrObj(plyr, object);
    ksPosVec(gDis->scratchPos, 0, 0, 0, 0, 0, 0);
    ksPos(plyr, gDis->scratchPos);
    gDis->inbPlayers.add(this);
}

disInbPlayer::~disInbPlayer()
{
    // A player whose creation failed never joined the list, so there is nothing to remove or
    // delete.
    if (!plyr)
        return;
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Deleting inbound player <%s>.", name);
    const int i = gDis->inbPlayers.getIndex(this);
    if (i >= 0)
        gDis->inbPlayers.remove(i);
    ksDelete(plyr);
    plyr = nullptr;
}
