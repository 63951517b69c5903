// Ports for servers that run on this machine only (tests, demos).
#ifndef PL_LOCALPORT_H
#define PL_LOCALPORT_H

// A port nobody on this machine has bound for TCP or UDP now, or 0 when
// none is found. It lies outside the kernel's range of ports for outgoing
// connections, so no client socket can take it between this check and
// the server's bind, and it is never the same twice in one process.
int plFreeLocalPort(void);

#endif
