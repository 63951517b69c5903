// The player that carries a received entity's object copy: it makes and
// deletes its framework player and keeps the module's list of them.
#ifndef DIS_INBPLAYER_H
#define DIS_INBPLAYER_H

#include "displayer.h"

class disInbEntity;
class ksObject;

class disInbPlayer : public disPlayer {
public:
    disInbPlayer(disInbEntity *entity, ksObject *object);
    ~disInbPlayer() override;

    disInbEntity *inbEntity;
};

#endif
