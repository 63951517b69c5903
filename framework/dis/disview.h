// The view control of the DIS module: View Control packets from other
// stations, and stepping through the remote entities for the application
// to ride with.
#ifndef DIS_VIEW_H
#define DIS_VIEW_H

#include "dtviewcontrol.h"

class disInbEntity;

class disView {
public:
    // The received record; its header length bounds what is read.
    static void viewControlCb(char *packet, void *data, void *data2);
    void setAbsoluteView(const DtNetViewControlParams &params);
    void setTetherView(const uint8_t identifier[6]);
    void tetherToEntity(disInbEntity *entity);
    // A remote entity is going: nothing may keep pointing at it.
    void checkTetherEntity(disInbEntity *entity);
    // Direction -1 steps back, any other value forward, wrapping round the
    // table; null while the module does not receive.
    disInbEntity *nextEntity(int direction);
    disInbEntity *nextMovingEntity(int direction);

    int viewMode = 4;
    disInbEntity *cursor = nullptr;
    disInbEntity *tetherEntity = nullptr;
};

#endif
