// Sequences: groups that show one child at a time and step through their
// children over time, looping or swinging over an interval, for a number
// of passes, at a speed. Only the application's copy is clocked; the other
// processes see the current frame through the updates.
#ifndef PF_SEQUENCE_H
#define PF_SEQUENCE_H

#include "childsel.h"
#include "group.h"
#include "pfscene.h"

#include <vector>

enum {
    PFSEQ_UPD_MODE = 80,
    PFSEQ_UPD_TIMES = 81,
    PFSEQ_UPD_INTERVAL = 82,
    PFSEQ_UPD_DURATION = 83
};

class pfSequence : public pfSelectingGroup {
public:
    // A resume asked for while paused, taken up by the next clocking.
    static constexpr int ResumePending = 999999;

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // The default constructor enters the sequence in the current buffer's
    // list of sequences to clock; the others enter nothing.
    pfSequence();
    explicit pfSequence(pfBuffer *buf);
    pfSequence(const pfSequence *src, pfBuffer *buf);
    ~pfSequence() override;

    pfUpdatable *pf_bufferClone(pfBuffer *buf) override;
    void pf_applyUpdate(const pfUpdatable *src, int code) override;
    int pf_updateBufferList(pfBuffer *buf, int add) override;
    using pfGroup::pf_copy;
    void pf_copy(const pfSequence *src, int mode);
    using pfGroup::nb_clone;
    pfNode *nb_clone(void) override;
    int nb_cull(int mode, int parentResult, pfCuller *culler) override;
    int nb_addChild(pfNode *child) override;
    int nb_insertChild(int index, pfNode *child) override;
    int nb_removeChild(pfNode *child) override;

    void nb_setDuration(float speed, int repetitions);
    void nb_getDuration(float *speed, int *repetitions) const;
    void nb_setInterval(int mode, int begin, int end);
    void nb_getInterval(int *mode, int *begin, int *end) const;
    void nb_setMode(int mode);
    int nb_getMode(void) const;
    void nb_setTime(int index, double time);
    // The display time of child `index`; 0.0 outside the list.
    double nb_getTime(int index) const;
    int nb_getFrame(int *passes) const;

    // One clocking at time stamp t (seconds).
    void pf_doFrame(double t);
    // Whether the frame's clocking should call pf_doFrame.
    int pf_isClocked(void) const { return reps != 0 && mode != PFSEQ_STOP && mode != PFSEQ_PAUSE; }
    // The index of the child the cull shows, -1 for none (a frame that no
    // longer names a child shows none).
    int pf_shownChild(void) const { return (frame >= 0 && frame < children.count) ? frame : -1; }

private:
    int pf_resolve(int bound) const { return bound < 0 ? children.count - 1 : bound; }
    int pf_getFrameTime(double *time);
    void pf_enterCurrentList(void);
    // The children the application, generic and intersection traversals
    // visit under the traverser's mode word.
    std::vector<int> pf_selected(int travMode) const override;

    int ibegin;
    int iend;
    int imode;
    int frame;
    double startTime;
    double nextTime;
    double defTime;
    pfFloatList times;
    float speed;
    int passes;
    int reps;
    int mode;
    int uniform;
};

// Clocks the sequences of a buffer's list (the application's frame step),
// under the buffer's class-list lock.
void _pfClockSequences(pfBuffer *buf, double t);

#endif
