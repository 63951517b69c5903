// The tokens of a bin's sort record that channels and the sort bins share.
#ifndef PF_SORTTOK_H
#define PF_SORTTOK_H

enum { PFSORT_STATE_BGN = 10, PFSORT_STATE_END = 11 };

#endif
