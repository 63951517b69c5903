// Reading a glyph program token by token without ever passing its data
// length: every walk of the module (boxes, traversal, drawing, printing and
// the font conversions) goes through this cursor, so a count token larger
// than what follows, or a program that runs out without its end op, ends
// the walk instead of reading past the buffer.
#ifndef PF_OBJPROG_H
#define PF_OBJPROG_H

#include "objfnt.h"

#include <cstdint>
#include <cstdio>

class ObjProg {
public:
    ObjProg(int16_t *data, int32_t datalen) : p_(data), n_(data && datalen > 0 ? datalen / 2 : 0) {}
    explicit ObjProg(const chardesc *cd) : ObjProg(cd ? cd->data : nullptr, cd ? cd->datalen : 0) {}

    bool atEnd() const { return i_ >= n_; }
    // The next token; false at the end of the data.
    bool op(int &tok)
    {
        if (i_ >= n_)
            return false;
        tok = p_[i_++];
        return true;
    }
    // The token after the next `ahead` tokens, or 0 past the end.
    int peek(int ahead = 0) const { return i_ + ahead < n_ ? p_[i_ + ahead] : 0; }
    // `count` vertices (a negative count means none); false, consuming
    // nothing, when they do not all fit in what is left.
    bool verts(int count, int16_t *&v)
    {
        if (count < 0)
            count = 0;
        if ((n_ - i_) / 2 < count)
            return false;
        v = p_ + i_;
        i_ += 2 * count;
        return true;
    }
    // A count token and its vertices.
    bool batch(int &count, int16_t *&v)
    {
        int c;
        if (!op(c) || !verts(c, v))
            return false;
        count = c < 0 ? 0 : c;
        return true;
    }

private:
    int16_t *p_;
    int n_;
    int i_ = 0;
};

// Hands every vertex batch of a triangle-mesh (TM) or polygon (PO) program
// to fn(count, vertices) up to its end op. An op that opens no batch of the
// type is reported as "<who>: bad TM op" (or PO) and ends the walk.
template <class Fn> void eachBatch(ObjProg &prog, bool tmesh, const char *who, Fn &&fn)
{
    int op, n;
    int16_t *v;
    while (prog.op(op)) {
        if (tmesh ? op == TM_RETENDTMESH || op == TM_RET : op == PO_RETENDLOOP || op == PO_RET)
            return;
        if (tmesh ? op < TM_BGNTMESH || op > TM_ENDBGNTMESH : op != PO_BGNLOOP && op != PO_ENDBGNLOOP) {
            fprintf(stderr, "%s: bad %s op\n", who, tmesh ? "TM" : "PO");
            return;
        }
        if (!prog.batch(n, v))
            return;
        fn(n, v);
    }
}

#endif
