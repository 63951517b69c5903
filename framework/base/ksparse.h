// The ADF tokenizer under the scanner: one file at a time, held whole in
// memory, cut into line pieces of at most 384 characters and those into
// tokens. Token buffers hold at least KS_PARSE_TOKEN_SIZE bytes.
#ifndef KS_PARSE_H
#define KS_PARSE_H

#include <cstdio>

enum { KS_PARSE_LINE = 384, KS_PARSE_TOKEN_SIZE = 385, KS_PARSE_STACK = 25 };

int _ksParseInit(void);
int _ksParseExit(void);
int _ksParseSetVerbose(int level);
int _ksParseOpen(const char *path);
int _ksParseClose(void);
// 0 with the next token; -6 at the end of the data; -1 for a token longer
// than 384 characters (its rest is the next token).
int _ksParseGetToken(char *token);
int _ksParsePushToken(const char *token);
int _ksParseGetLine(void);
int _ksParseSingleCharToken(int c);
int _ksParseSkipParagraph(void);
// Tokens up to and including the next ";", joined by tabs, into `buffer`
// of `size` bytes; -1 (after reading on to the ";") when they do not fit.
int _ksParseReadLine(char *buffer, int size);
int _ksParseReadTillSemi(void);
int _ksParsePrintStream(FILE *file);

#endif
