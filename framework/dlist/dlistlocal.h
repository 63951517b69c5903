// What the display-list sources share beyond the class.
#ifndef KS_DLIST_LOCAL_H
#define KS_DLIST_LOCAL_H

// The number of multiprocess buffers: the service's count once the system
// is configured, else 4.
int _ksDListBufCount(void);
// The buffer index the service gives for a stage selector (application,
// cull or draw), 0 when it has none.
int _ksDListBufIndex(int which);
// The buffers no stage holds, one bit each; none when the service cannot
// tell.
int _ksDListIdleBufs(void);

class ksList;
// The lists whose enabled state is 1, which the per-frame passes walk.
ksList *_ksDListEnabled(void);

#endif
