// Frame control and the stages' functions that applications call: the
// frame calls, the channel callbacks' cull and draw functions, and exit.
#ifndef PF_PFFRAME_H
#define PF_PFFRAME_H

class pfChannel;
class pfNode;
class pfPath;
class pfCuller;

// ---- the application's frame
int pfSync(void);
int pfFrame(void);
void pfAppFrame(void);
int pfApp(void);
void pfPhase(int phase);
int pfGetPhase(void);
void pfVideoRate(float rate);
float pfGetVideoRate(void);
float pfFrameRate(float rate);
float pfGetFrameRate(void);
int pfFieldRate(int fields);
int pfGetFieldRate(void);
void pfOverload(int process, int value);
int pfGetOverloadResult(int process);
void pfFrameTimeStamp(double t);
double pfGetFrameTimeStamp(void);
int _pfIsVClockInited(void);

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
