// The frame-statistics steps the stages take for a channel. Each does
// nothing for a channel whose statistics object does not exist in the
// calling process's buffer.
#ifndef PF_CHANSTATS_H
#define PF_CHANSTATS_H

class pfChannel;
class pfCuller;

// APP, in pfSync: the frame's APP times, before the frame boundary.
void _pfChanStatsFrameUpdate(pfChannel *c, double prevFrameEnd, double syncStart, double appWorkDone, int sequences);
// APP, in pfSync after the frame boundary: frame number and sync return.
void _pfChanStatsSyncStamp(pfChannel *c, int frame, double syncReturn);
// APP, in pfFrame: the frame call and the ISECT stage's last run.
void _pfChanStatsFrameTimes(pfChannel *c, double callStart, double handOff, int isectFrame, double isectStart,
                            double isectEnd);
// CULL, around the cull of the channel; the culler's counts are taken
// and zeroed.
void _pfChanStatsStartCull(pfChannel *c);
void _pfChanStatsUpdateCull(pfChannel *c, pfCuller *culler, double cullFrameStart, double updatesTaken,
                            double cullStart, double cullEnd);
// DRAW, around the draw of the channel; cullSide is the channel copy the
// frame was culled into (null when cull and draw share one buffer).
void _pfChanStatsStartDraw(pfChannel *c);
void _pfChanStatsUpdateDraw(pfChannel *c, pfChannel *cullSide, double frameBoundary, double drawStart,
                            double drawEnd, double pipeDrawStart, double chanDrawEnd);
// The two halves of it: the frame's record, and the display drawn over
// the channel when asked for in this frame. The display has to be drawn
// before the swap; the record of a channel whose draw time takes in the
// swap is made after it.
void _pfChanStatsRecordDraw(pfChannel *c, pfChannel *cullSide, double frameBoundary, double drawStart,
                            double drawEnd, double pipeDrawStart, double chanDrawEnd);
void _pfChanStatsShowDraw(pfChannel *c);

// Fills the frame statistics' hook table with the pipeline's answers
// (process model, video and frame rates, phase, channels, light points).
// The channel class installs it when it starts up.
void _pfInstallFStatsHooks(void);

#endif
