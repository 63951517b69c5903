// Frame control and the stages' functions that applications call: the
// frame calls, the channel callbacks' cull and draw functions, and exit.
#ifndef PF_PFFRAME_H
#define PF_PFFRAME_H

class pfChannel;
class pfNode;
class pfPath;
class pfCuller;

// ---- in a channel's cull callback (cull side)
void pfCull(void);
int pfCullPath(pfPath *path, pfNode *root, int mode);
void pfCullResult(int result);
int pfGetCullResult(void);
int pfGetParentCullResult(void);
// The culler the calling process is culling with (set by the cull stage).
extern pfCuller *_pfCurCuller;

// ---- in a channel's draw callback (draw side)
void pfDraw(void);
void pfDrawBin(int bin);
void pfInitGfx(void);

#endif
