// The framework's DIS module: its flat functions, the callback types that
// the application registers on the module handle, and the numbers of the
// handle's properties and callback kinds.
//
// The module is made once (ksInitDIS) before the framework is configured,
// so that the forked stage processes inherit it; the framework's generic
// calls on the handle (ksProp, ksGetProp, ksAddFunc, ksDelFunc, ksName)
// reach the module's settings and callbacks.
//
// - Files: ksdis.h is the public face (ksInitDIS, ksGetDIS, ksGetDISClassDef,
//   the callback types, the property and callback-kind numbers); the classes
//   are in dis*.h headers that only the folder, its tests and its fuzz
//   harness include: dismain.h (disMain; set-up and communications in
//   dismain.cpp, keywords, properties and callbacks in dismainprops.cpp, the
//   coordinate frame in dismaincoord.cpp), disfilter.h, disweapons.h,
//   disview.h, disinfo.h; the effect bank in dismainfx.cpp). It links dis,
//   ksfx (below it: the bank makes and switches effects), ksentities,
//   ksloaders, kskernel and ksbase.
// - Memory: ksInitDIS places the one disMain in the shared arena (ksMalloc,
//   construction in place) before configuration, so forked stage processes
//   inherit gDis. The socket, the connection and the remote-entity table are
//   made on the application's heap at opening.
// - The handle is disHandle {ksUserRecord head, name[48]}: the class id of
//   the class definition "DIS" sits where the kernel reads identified
//   records' ids. Hooks 8, 9, 11, 12, 16, 21, 22 are installed (not 17).
//   Hooks and user callbacks are stored under other function types and cast
//   back through disFnCast (via void (*)()).
// - Opening: property 2001 before configuration only stores the state;
//   configuration opens. The socket comes from one factory
//   (disSetSocketFactory; tests give an in-memory socket). While it is made
//   DtNetSocket::initErrorAction is 1 (put back afterwards); a socket that is
//   not ok gives "DIS: Cannot open DIS communications on port %d." (level 2),
//   nothing is kept and state becomes 0, so the game sees DIS off and may set
//   2001 again. A receive-only module asks for flags 1 (read only). The
//   module never changes setReuseAddr or broadcastOverride; programs set them
//   at start-up.
// - The point-to-point address: p2pAddress keeps host order (and the four
//   level-5 messages) and reaches the factory through htonl. An octet outside
//   0-255 is refused at opening ("DIS: Bad point to point address <%s>.",
//   level 2) and the module stays closed with state 0. An empty address is
//   broadcast.
// - The remote-entity table's time-out is the "timeout" keyword's value when
//   the ADF gives one (timeoutGiven), else 2.4 heartbeats (12 s by default);
//   one not above the heartbeat warns "DIS: Time-out %g s is not above the
//   heartbeat %g s." at opening. The table is disRva.
// - The per-frame update (system callback 8, dismainframe.cpp) sets the
//   simulation time from getAbsTime (callback kind 100, else DtAbsRealTime);
//   while receiving it centres the rough filter on the switched-on observers
//   of the module's scene (none: the filter goes off with one warning),
//   drains the connection with a time budget, a quarter of the frame period
//   at the system's frame rate (30 Hz when unset), in passes of 100
//   (drainInput(budget, 100)), removes the timed-out entities
//   (DtRva::checkTimeouts) and walks the table once, in its order,
//   dead-reckoning each received entity and placing it on its turn
//   (placeEntities: the dead-reckoned pose is still in the cache when it is
//   placed; a walk of the table for the reckoning alone left none of 10,000
//   there for the placing). The walk rewinds the iterator and takes its
//   answers from DtReturnNextVeh only: taking the rewind's answer too placed
//   the first entity twice a frame (two samples a frame in its smoothing).
//   While sending it ticks the published ones. A flood can no longer hold the
//   frame: what is left waits in the socket, and the kernel drops and counts
//   the excess. While receiving it then runs the weapons' detonation-observer
//   timing, and in every frame the effect bank releases the copies whose fade
//   is over.
// - User callbacks: kinds 100-230 are stored per kind (a new registration
//   replaces the old). Kinds 120, 130, 140 go on the connection and answer -1
//   without one; the module keeps the user's function and data, so delDisFunc
//   removes exactly that registration; closing drops them with the
//   connection.
// - "scene" naming no scene warns "DIS: Cannot find DIS scene <%s>." at
//   configuration and the framework's first scene stands in; with no scene at
//   all nothing is added to one.
// - Text from the ADF or the name hook is cut to its field with one level-2
//   warning naming the text ("DIS: Text <...> is longer than N characters; it
//   is cut."): 83 for mapping names, 59 for bank classes, 51 for the scene,
//   83 for the address and the detonation observer, 47 for the module's name.
// - Coordinate frame: the earth model's east-north-up matrix at the database
//   origin (ksGetDbmENUMat of database point (0, 0, 0); the shape forced to
//   elliptical for the computation and put back). The earth model's frame is
//   radial, so database coordinates made through it come back to their
//   geocentric points; PROJ's cct with +proj=topocentric +R=6378137 +X_0 +Y_0
//   +Z_0 at the origin (the normal of a sphere is the radius) agrees within 1
//   cm up to 10 km. The DIS library converts orientations in its topographic
//   frame, whose up is the ellipsoid's normal: 0.19 degrees from the radius
//   at 50 degrees latitude. The module's orientation conversions (getDisPos
//   with angles, the getKestraPos forms with angles or a matrix) therefore
//   build the local north-east-down frame from the radius (geocentric
//   latitude), not the normal: a published orientation then comes back from a
//   receiving station within 0.02 degrees (the frame at the entity, not at
//   the origin), where it was 0.19 degrees off in pitch. That frame is built
//   from the entity's geocentric x, y, z by division (dis2TopoAt in
//   dismaincoord.cpp: cos and sin of the latitude are rho / r and z / r, of
//   the longitude x / rho and y / rho; on the polar axis the longitude is 0,
//   as the geodetic conversion takes it, and nothing is printed), not through
//   the iterative geodetic conversion and the library's rotation from angles:
//   the same matrix to rounding, without iteration or trigonometry. The test
//   compares both over poles, equator, dateline, orbit heights, the earth's
//   centre and the demos' origin. Offsets are rotated in single precision,
//   the origin stays double. Pass-through is orvexAvail != 0 && useOrvex: the
//   lookup's -1 counts, so "useorvex 1" alone selects it.
// - Markings: records {text[20], colour, toolkit channel, position (owned),
//   frame} in the shared arena, in the pfList made with element size 4
//   (pointer-sized, see Containers); adding and removing take the module's
//   plLock (markingsLock, in the module's shared record), since several draw
//   processes may share the list. A channel's post-draw callback draws and
//   frees its own records and frees any record older than the frame before
//   its own (a channel that stopped drawing leaves them). Switching on
//   removes the callback before adding it, so it is registered once (it then
//   runs after callbacks added since). ksGetChanWorldToScreen spreads the
//   channel's projection over the whole window's size, so the text is placed
//   at that position times the channel's viewport fractions: in a channel
//   that does not cover the window the marking stays beside its entity. The
//   collection in the draw traversal comes with the entities.
// - DIS entities (disentity.h): disEntity is polymorphic, so its table
//   pointer is the first word and classCode (5000 configured, 5001 outbound,
//   5002 inbound) the second, where ksGetType reads a class id; entities are
//   attached to their object with ksAddClass and found with ksGetClass.
//   operator new allocates zero-filled in the shared arena, operator delete
//   is ksFree, so delete through the virtual destructor frees any entity. The
//   module's constructor installs the "object" keywords (a second handler of
//   the class, token 93) and the init hook of class 1012 (newEntity, only
//   once configured is set). An entity's destructor takes off every callback
//   it put on its object (copy 3, delete 2, post-draw 9): an entity removed
//   while its object lives on must not be called again. setDrawMarkings(1)
//   removes the post-draw callback before adding it, so it runs once. A
//   received entity deleted with its object leaves the object's records
//   alone. The "entityid"/"entitytypeid" country keeps its low 8 bits.
// - Part maps (disartmap.h, disoutbartmap.h, disinbartmap.h; the entity's
//   side in disentityparts.cpp): disArtMap derives from disTypeMap
//   (distypemap.h: the 8-byte type and the weighted matchCount every typed
//   map shares). Maps are shared-arena records like the appearance maps; the
//   entity frees them through removeArtMap. Limits are kept as given: degrees
//   for angle types 11-16 (scaled by pi/180 when used), metres for
//   translations, both when published and when received. The handle form
//   takes at most 8 parameters (the entity refuses more with a warning); the
//   handle forms take their names and occurrences from the parts, so their
//   copies resolve by name. Articulated parts are numbered with one counter
//   over every root part (1, 2, 3 ...), so an index finds one map; a map left
//   unnumbered (-1) answers -1 for its parent's type with the attached-to
//   warning. A published map tells its owner through updatePduAttachments and
//   updatePduArticulations, virtual on disEntity (nothing for configured
//   entities; the published entity sends them). A received rotation is
//   brought into [-2 pi, 2 pi] with fmod.
// - Received entities (disinbentity.h, smoothing in disinbsmooth.cpp;
//   disrva.h, disinbmap.h, disinbplayer.h): disInbEntity derives from
//   disEntity first (so its table word and class code lead, as ksGetType
//   needs) and DtDraEntity second; the table hands out DtDraEntity* and the
//   module converts with static_cast (every entity of disRva is an inbound
//   entity). It is allocated through disEntity's shared-arena operator new
//   (named in the class, since both bases are polymorphic), and the library's
//   delete of a DtDraEntity* frees it there. The table itself, like the
//   connection, is on the application's heap. A remote entity that cannot be
//   shown (no mapping, no copy, no framework player) is refused with a
//   warning and tried again with its next PDU; nothing received ends the
//   program ("DIS: Cannot create object." is a warning). The copy's delete
//   callback removes the entity through the table (removeAndDelete); newScene
//   removes them through it too. disRva::acceptPdu refuses PDUs with
//   non-finite location, velocity, acceleration, orientation or angular
//   velocity, counting them (refusedNonFinite) and reporting the 1st, 10th,
//   100th... Attached stores are applied whenever the PDU has part records of
//   either kind. Smoothing: best mode over fewer than 2 frames is no
//   smoothing; the unwrapped angles of a sample run are brought back by whole
//   turns (samples, sums and the played batch together) once the newest
//   passes 360000 degrees; angles read unconverted from a PDU lose whole
//   turns first. Conversion cache: each received entity keeps its last
//   converted sample (x, y, z, heading, pitch, roll), the dead-reckoned
//   position and body rotation (drPosition, drDcm) it was converted from, and
//   the module's frame key then (disMain::frameKey: the count of frames
//   computed, bumped by every computeMatrices, with pass-through as its low
//   bit; 0 in a new entity). A sample is converted again when the key or any
//   of the twelve values differs bit for bit (memcmp): every frame for an
//   entity that moves or turns, never for one at rest (static, or a velocity
//   and rotation rate of zero) under an unchanged frame. Code that changes
//   origin, dbToDis/disToDb or useOrvex goes through computeMatrices (or the
//   key's pass-through bit), or the kept samples stay stale. The fields sit
//   beside runningSums, which the smoothing reads in the same frame. One
//   block a received entity: disInbEntity::operator new makes the record with
//   room after it (at the next 16-byte step) for the smoothing rows the
//   module's setting asks for, and the constructor, which reads the same
//   setting, puts the rows there (roomForRows hands the room over; a record
//   made without it gets a block for its rows as before). The DIS player is
//   made in the record too (playerStore, destroyed in place, never deleted),
//   and the smoothing flags and counts are 16 bits (a mode past 16 bits is
//   kept as 3, which places nothing). The best mode's played points are the
//   rows after its N samples (cleanBuffer()). disEntity's set acceleration,
//   velocity and rates are a record made by the first set (motion, null reads
//   as zero): a received entity reads its dead-reckoned ones.
// - Published entities (disoutbentity.h): the publisher (DtOutbound, or
//   DtTopoOutbound when converting) is the entity's and is deleted with it;
//   which kind was made is read back with dynamic_cast, not from the current
//   convert. The topographic publisher gets the frame's rotation made
//   orthonormal in double: the library inverts it by transposing, and the
//   single-precision frame put every published location 0.3 m off. The start
//   velocity and acceleration (kept in DIS axes) reach it through
//   getKestraVec. The parameters gathered for one part type are cut at 30
//   with one warning; a part whose attached-to lookup fails is left out with
//   a warning. Stopping publication (disableObjDis, or deleting the object)
//   sends the appearance 0x800000 alone; enabling again makes a new entity
//   number. With timeType 1 the absolute stamp reaches the wire: the
//   library's sendStamped keeps a stamp whose absolute bit is set.
// - Detaching a store as a player (detachPartAsPlyr) is refused before
//   configuration ("DIS: Cannot detach a part before configuration."): the
//   new object's settings go to the configured entity the module gives
//   objects made after configuration. The new object's data set loads the
//   store's node through a data-set builder registered under the object's
//   name, and the new object is then published (enableObjDis) as an entity of
//   the store's type.
// - Appearance maps (disappmap.h, the entity's side in disentityapp.cpp):
//   maps are shared-arena records (operator new/ delete as the entities),
//   freed by their entity. A map applies when its mask equals one appearance
//   field's mask of the entity's type and the masked word equals its value;
//   before applying, every part map's switch shows no child (-2). Kept as the
//   system has it: a part map resolved by name whose child is not under the
//   switch selects child 0, one made from handles -1 (all children); both
//   warn "DIS: Appearance part <%s> is not a child of switch <%s>.". Effect
//   maps keep their names and templates; without the effects module resolving
//   warns "disAppMap: Kestra FX module is not initialized" and applying
//   starts nothing (the bank and the effects come with that module). Part
//   names are cut at 83 characters, effect names at 80. Objects are made only
//   in a configured system, so the appearance tests run in a fresh program
//   with the one-process system (_ksInitMinSys, _ksConfigMinSys).
// - Effect bank (dismainfx.cpp): classes ("num_dis_fx") are made only when
//   the effects module has registered "Fx"; configuration makes the copies
//   (named "<class><i><j>", so a copy handed back finds its class by prefix)
//   in the module's scene (a class already filled is left as it is), and play
//   only hands them out and takes them back. Entries disFxEntry {inUse,
//   releaseTime, effect} are shared-arena records, freed with the module; the
//   copies live to the end of the program. The hand-out search examines each
//   of the count entries once, from the one after last round to last itself:
//   the walk as first written never looked at last, so a bank whose only free
//   copy was that one answered none. A class whose copies all failed warns
//   and answers null (level 2; level 1 would end the game at its first
//   explosion). A copy of automatic operation 0 handed back stays in use
//   until ksGetTime() reaches hand-back + its fade duration, released by the
//   first update at or after it; one handed back twice is listed once. Any
//   other copy is switched off and free at once. An effect's "on" (property
//   2000) takes effect at the effects module's next update. The bank's users:
//   the weapons, applying appearance effect maps (a copy per template,
//   attached to the object, placed at it when the object is static, handed
//   back before every application and by the entity's destructor), the copies
//   of received entities (a bank copy of each effect of the template; the
//   destructor hands back every effect of the copy, which ignores effects
//   that are not the bank's) and objects made from a model's parts.
// - Weapons (disweapons.h): disWeapons lives in the module's shared record;
//   its two PDUs are on the application's heap (unique_ptr), made when the
//   exercise opens and released when it closes, like the connection: the
//   shared record is never deleted, and a heap object it kept for the
//   program's life would be a leak to the leak checker. The munition maps
//   (disMunitionsMap, a disTypeMap with fire and detonation templates) are
//   shared-arena records it frees, and the ring of the last 100 fires' event
//   identifiers is held by value with a filled flag per slot, so nothing of
//   it can leak. A detonation quoting an index outside 1-100 or an empty slot
//   carries {own site, own host, 0}, as one below 1 does (the index was read
//   past the ring, or an empty slot was dereferenced). Own echoes (attacker
//   of the own site and host) are ignored; received Fire and Detonation PDUs
//   whose location or velocity is not finite are refused before they show,
//   counted in refusedNonFinite and reported 1st, 10th, 100th... The burst
//   effect is chosen by matchCount (an exact 7-field match ends the search,
//   else the highest score, earlier on ties, none without a common field),
//   handed out and straight back, so it runs out its fade. The user callbacks
//   200 and 210 get the objects of the identifiers (null when unknown), the
//   location and velocity as received (DIS coordinates) and the burst fields
//   in their wire widths. The handlers are registered on the connection for
//   kinds 2 and 3 at opening, beside View Control.
// - demos/dis_station (ADF demos/dis/shell.adf) reads commands from standard
//   input each frame without waiting. It starts the effects module before the
//   definition is read; its ADFs have "flash" (fires) and "explosion"
//   (detonations) banks of 4, with fades long enough (4 s and 6 s) that a
//   burst is still bright 0.3 s on, and it maps its own round
//   (2:2:225:2:1:0:0) to them at start-up. fire and detonate place the round
//   20 m ahead of the object along its heading, level, flying at 300 m/s;
//   snap FILE (with --grab) writes the next frame drawn. Its weapons code
//   sits in functions of its own (fireCommand, detonateCommand,
//   munitionCommand, onFire, onDetonation); tests/test_station.cpp runs it
//   with its commands in a file and reads back the frame it grabbed
//   (demos/framegrab.h, shared with ks_world: the shared record is made
//   before configuration, so the forked draw process knows it, and the
//   read-back callback is added after, so it runs after the markings).
// - Tests that make network namespaces share dis/tests/distest_netns.h
//   (canMakeNamespaces, inNewNamespace); they skip with a message without
//   root or ip.
// - Tests (tests/distest_module.h): the module is made once by the test
//   environment (which sets the loopback broadcast override before main);
//   FreshModule puts its settings back and closes it around a test. Objects
//   exist only in a configured system: inMinimalProgram(body) runs a test
//   body in a fresh program with the one-process system, and ModelObject
//   makes an object (static or dynamic) over a tree built in code, with a
//   configured entity. A receiving or sending module runs over
//   memSocketFactory (the library's in-memory socket) on the fake clock;
//   test_stations.cpp runs two dis_station processes on one loopback port and
//   talks to them through their standard input. The fuzz harness
//   fuzz/disadf_fuzz.cpp (named so beside the base library's adf_fuzz) scans
//   ADF text with the module's keywords (its "object" keywords included),
//   reads the settings, entities and maps back, parses the address, and
//   resets the module, deleting the entities; corpus fuzz/corpus/disadf,
//   crashers in fuzz/regressions, both replayed by tests/test_fuzzcorpus.cpp.
// - The station harness fuzz/station_fuzz.cpp takes a run of datagrams, each
//   after two big-endian length bytes, through the in-memory socket into a
//   receiving module (elliptical model at 50N 3E, convert on, two inbound
//   mappings onto a template built in code), one updateDis per datagram 1/30
//   s apart on the fake clock; every 64 inputs the module leaves and joins
//   the exercise with the next smoothing mode. Its seeds
//   (fuzz/corpus/station) are what dis_station --record kept in a two-station
//   run and the records of dis_selftest --corpus; its failures go to
//   fuzz/regressions/station. The harness registers the toolkit's mapped
//   arenas as roots for the leak checker, which otherwise takes everything
//   reachable only from them for leaked, and leaves the X library's own
//   allocations (the graphics detection at configuration opens a window) to
//   it, as the demos do.
// - Tests that run programs share tests/distest_station.h (a station through
//   a pipe, a program run to its end, a loopback socket that keeps what
//   reaches a port) and tests/distest_cct.h (PROJ's cct over the module's
//   frame). test_stationnet.cpp floods a station (beside dis_pub) with
//   dis_flood and accounts for every datagram: refused under its cause by the
//   station, or dropped by the kernel for the station's socket (the drops
//   column of /proc/net/udp for the sockets of the station's processes);
//   reaches a point-to-point address (127.1.0.127, whose byte-swapped form
//   127.0.1.127 is also loopback); and joins two stations in network
//   namespaces of their own over a veth pair (root only). The two-station
//   test keeps every datagram of its port and has tshark read them back.
// - An inbound mapping that enabling a receive bit adds after configuration
//   is resolved at once; unresolved, its exact match took every remote entity
//   of its type and refused it ("Could not map inbound entity").
// - A configured entity that is deleted takes its inbound mapping out of the
//   module's list and frees it, and clears the entity of any mapping that
//   resolved to it: a mapping left behind led a received entity of its type
//   to the deleted entity. Mappings the module's own entity keyword makes
//   live as long as the module.
// - dis_flood never floods outside 127.0.0.0/8. dis_soak drives two
//   dis_station processes through their standard input and reads their
//   status; it floods one station by sending to 127.0.0.1, which reaches one
//   of the sockets on the port, not both. A station's status line "frames N
//   arena N heap N published N received N clones N" (before "remote
//   entities") is what a long run watches for growth; programs reading a
//   status take it to end at its "effects in use" line, and read each figure
//   from the line it belongs to, since a warning on standard error can fall
//   between the lines.
//
// Flat functions, observers, view control and the panel:
//
// - The flat functions (disflat.cpp) find an object's DIS entity through one
//   lookup (entityOf): the published or received entity while the object has
//   one, else its configured entity; a change is refused (-1) for a received
//   entity, whose settings belong to its sender. The game's _ksDISType (seven
//   ints) has overloads of ksDISObjType and ksGetDISObjType that forward to
//   the seven-int forms.
// - ksGetDISPos and ksGetLCSPos write angles in degrees; the local heading is
//   minus the frame's yaw both ways, so one after the other gives the pose
//   back.
// - Enabling: options 0 and 2 clear the send flag of the configured entity as
//   well as the published one, and the receive bit is changed on both, so
//   enabling again publishes a new entity with a new number and the inbound
//   mapping follows the receive bit. The published entity is removed before
//   its flag is cleared, so its final PDU carries the deactivated bit.
// - DIS observers (disobserver.h) own their outbound entity, which takes its
//   entity number when first published (an eye point never published does not
//   shift the objects' numbers). They publish from configuration only, after
//   the exercise is open. The delete callback always unhooks the record and
//   clears its observer pointer, whatever the module's state.
// - View Control records are read within their header length (the datagram
//   factory checked it against the datagram): 28 bytes for the command, 66
//   for the tether identifier. disView::cursor and tetherEntity are
//   disInbEntity*; a received entity's destructor calls checkTetherEntity
//   first, so observers riding its player let go before player and copy go.
// - The information panel and the markings draw through disOverlay (state
//   saved, depth test off, a 2-D projection of the channel's pixels). The
//   panel's metrics are measured once, at its first draw, from the font then
//   current; its tethered-entity lines read only the shared record (marking,
//   type, force, drPosition, pduOrientation).
//
// Host numbers in use:
//
// - A station keeps off a host number another station of the exercise uses.
//   disRva::acceptPdu hands every Entity State PDU to disMain::noteStation
//   before deciding as before (acceptance is unchanged). Another host of the
//   own site is noted in heardHosts. One under the own site and host is
//   another station's unless the publisher of that entity number last sent
//   that type at that place (the drain reads before the tick, so the echo of
//   the last send is what comes back). Heard while the exercise has been open
//   for less than two heartbeats, it makes the station move at the end of the
//   frame's update (takeFreeHost): a random number (seeded by process and
//   clock, so two newcomers part) no station was heard with; each published
//   object is disabled with the send gate shut (no final PDU: the old number
//   is the other station's) and enabled again under the new number on the
//   open connection. A station open longer was there first and keeps its
//   number: the newcomer hears it within one heartbeat. Two stations that
//   open within two heartbeats of each other both move, to numbers drawn
//   apart. openDis skips a number heard before. Without it, two stations
//   started in one second (the game takes its number from the clock's second)
//   took one number, and each dropped the other's PDUs as its own. Tests
//   DisOutbound.HostInUseByAnotherStation,
//   Stations.StationsOfOneHostNumberStillSeeEachOther.
#ifndef KS_DIS_H
#define KS_DIS_H

#include "kskernel.h"

class DtPdu;
class DtEntityStatePdu;

// Properties of the module handle.
enum {
    KSDIS_STATE = 2001,        // 0 off, 1 send, 2 receive, 3 send and receive
    KSDIS_SITE = 2002,
    KSDIS_HOST = 2003,
    KSDIS_EXERCISE = 2004,
    KSDIS_FORCE = 2005,        // -1 to 3
    KSDIS_INFO = 2006,         // information panel shown
    KSDIS_MARKINGS = 2007,     // entity markings shown
    KSDIS_FILTER = 2008,       // rough geographic filter on
    KSDIS_FILTER_RANGE = 2009, // its half side, metres
    KSDIS_SMOOTH = 2010,
    KSDIS_TIME_THRES = 2011,   // heartbeat, seconds (read back as a whole number)
    KSDIS_TRANS_THRES = 2012,  // metres
    KSDIS_ROT_THRES = 2013,    // degrees
    KSDIS_GCLAMP = 2014,
    KSDIS_PORT = 2015,
    KSDIS_INB_TYPE = 2016,
    KSDIS_TIME_TYPE = 2017,
    KSDIS_SEND_GATE = 2018,
    KSDIS_CONVERT = 2019
};

// Module states (property KSDIS_STATE).
enum { KSDIS_OFF = 0, KSDIS_SEND = 1, KSDIS_RECEIVE = 2, KSDIS_SEND_RECEIVE = 3 };

// Callback kinds of ksAddFunc/ksDelFunc on the module handle.
enum {
    KSDIS_TIME_FUNC = 100,      // disTimeFunc: the module's clock
    KSDIS_INB_ES_FUNC = 110,    // disInbEsFunc: after an inbound entity took a PDU
    KSDIS_FIRE_PDU_FUNC = 120,  // disPduFunc: every received Fire PDU (needs an open exercise)
    KSDIS_DET_PDU_FUNC = 130,   // disPduFunc: every received Detonation PDU (likewise)
    KSDIS_VIEW_RAW_FUNC = 140,  // disRawFunc: every received View Control packet (likewise)
    KSDIS_ACCEPT_FUNC = 150,    // disAcceptFunc: decides acceptance of Entity State PDUs
    KSDIS_FIRE_FUNC = 200,      // disFireFunc
    KSDIS_DET_FUNC = 210,       // disDetFunc
    KSDIS_NEW_ENTITY_FUNC = 220,// disObjFunc: an inbound entity made its object
    KSDIS_DEL_ENTITY_FUNC = 230 // disObjFunc: an inbound entity with an object is deleted
};

typedef double (*disTimeFunc)(void *data);
typedef int (*disInbEsFunc)(void *object, DtEntityStatePdu *pdu, void *data);
typedef void (*disPduFunc)(DtPdu *pdu, void *data);
typedef void (*disRawFunc)(char *packet, void *data, void *data2);
typedef int (*disAcceptFunc)(DtEntityStatePdu *pdu, void *data);
typedef int (*disFireFunc)(void *attacker, void *target, void *munition, int kind, int domain, int country,
                           int category, int subcategory, int specific, int extra, int event, double *location,
                           double *velocity, int warhead, int fuze, int quantity, int rate, double range,
                           void *data);
typedef int (*disDetFunc)(void *attacker, void *target, void *munition, int kind, int domain, int country,
                          int category, int subcategory, int specific, int extra, int event, double *location,
                          double *velocity, int warhead, int fuze, int quantity, int rate, int result,
                          void *data);
typedef void (*disObjFunc)(void *object, void *data);

// Makes the module (0); -1 with a warning when it exists or cannot be made.
int ksInitDIS(void);
// The module handle, null before ksInitDIS.
void *ksGetDIS(void);
// The module's class definition "DIS", null before ksInitDIS.
ksClassDef *ksGetDISClassDef(void);

class DtEntityIdentifier;
class DtExerciseConn;
struct DtNetViewControlPdu;
class ksFx;
class ksObject;
class ksPart;
class ksPlayer;

// An entity type as the game passes it: seven ints by value.
struct _ksDISType {
    int kind, domain, country, category, subcategory, specific, extra;
};

// ksInitDIS as shared-memory start function 3000.
void _ksInitDISCb(void);
DtExerciseConn *ksGetDISExConn(void);
int ksDISScene(ksScene *scene);
ksScene *ksGetDISScene(void);
// The exercise's simulation time, seconds.
double ksGetDISTime(void);
int ksDISDetObserv(ksObserver *observer);
ksObserver *ksGetDISDetObserv(void);
// Marking colours, components 0-255.
void ksDISMarkingColors(int inbound[3], int outbound[3]);
void ksGetDISMarkingColors(int inbound[3], int outbound[3]);
// At most 80 characters; used when communications are next opened.
void ksDISNetAddress(const char *address);
// `buffer` must hold 84 characters.
void ksGetDISNetAddress(char *buffer);
int ksGetDISStaticObjects(ksObject *model, ksObject *templ, void (*fn)(ksObject *, ksObject *, void *), void *data);

// Coordinates, converted as the module's "convert" setting says; the
// angles in and out are degrees.
int ksGetDISPos(ksPosition *position);
int ksGetLCSPos(ksPosition *position);
void ksGetDISVec(double in[3], double out[3]);
void ksGetLCSVec(double in[3], double out[3]);

// DIS settings of an object. Functions that change an entity answer -1
// when the object has none or its entity is received (a remote entity's
// settings belong to its sender); readers answer -1 (or null) without one.
// Option: bit 0 publishes the object, bit 1 makes it the model of received
// entities of its type.
int ksDISObjEnabled(ksObject *object, int option);
int ksGetDISObjEnabled(ksObject *object);
// 0 configured (or none), 1 published, 2 received.
int ksGetDISEntityStatus(ksObject *object);
int ksDISObjType(ksObject *object, int kind, int domain, int country, int category, int subcategory, int specific,
                 int extra);
int ksDISObjType(ksObject *object, _ksDISType type);
int ksGetDISObjType(ksObject *object, int type[7]);
int ksGetDISObjType(ksObject *object, _ksDISType *type);
int ksDISObjGuise(ksObject *object, int kind, int domain, int country, int category, int subcategory, int specific,
                  int extra);
int ksGetDISObjGuise(ksObject *object, int guise[7]);
int ksDISAppearance(ksObject *object, unsigned int mask, unsigned int bits);
// -1 also answers a mask of all ones with every bit set: tell them apart
// with ksGetDISEntityStatus or a narrower mask.
int ksGetDISAppearance(ksObject *object, unsigned int mask);
int ksDISEntityMarkings(ksObject *object, const char *text);
int ksDISDeadReckonType(ksObject *object, int algorithm);
int ksGetDISDeadReckonType(ksObject *object);
int ksDISForce(ksObject *object, int force);
int ksGetDISForce(ksObject *object);
int ksCopyObjDISInfo(ksObject *to, ksObject *from);
int ksCopyObsDISInfo(ksObserver *to, ksObserver *from);

// Motion; rates in degrees per second.
int ksDISVelocity(ksObject *object, double x, double y, double z);
int ksDISAccel(ksObject *object, double x, double y, double z);
int ksDISRates(ksObject *object, double a, double b, double c);
int ksGetDISVelocity(ksObject *object, double *x, double *y, double *z);
int ksGetDISAccel(ksObject *object, double *x, double *y, double *z);
int ksGetDISRates(ksObject *object, double *a, double *b, double *c);
int ksDISPartRates(ksPart *part, double x, double y, double z, double azimuth, double elevation, double rotation);

// Part maps.
int ksGetDISNumPartAppMaps(ksObject *object);
int ksGetDISPartAppMap(ksObject *object, int i, int *mask, int *value, ksPart **nodePart, ksPart **childPart);
int ksAddDISPartAppMap(ksObject *object, int mask, int value, ksPart *nodePart, ksPart *childPart);
int ksGetDISNumFxAppMaps(ksObject *object);
int ksGetDISFxAppMap(ksObject *object, int i, int *mask, int *value, ksFx **fx1, ksFx **fx2, ksFx **fx3);
int ksAddDISFxAppMap(ksObject *object, int mask, int value, ksFx *fx1, ksFx *fx2, ksFx *fx3);
int ksGetDISPartType(ksObject *object, ksPart *part);
int ksGetDISPartPos(ksObject *object, ksPart *part, ksPosition *position);
int ksGetDISAttachPartStatus(ksObject *object, ksPart *part);
int ksDISAttachPart(ksObject *object, ksPart *part);
int ksDISDetachPart(ksObject *object, ksPart *part);
ksPlayer *ksDISDetachPartAsPlyr(ksObject *object, ksPart *part);
int ksGetDISNumArticMaps(ksObject *object);
int ksGetDISPartArticMap(ksObject *object, int i, ksPart **part, int *partType, int *count, int types[],
                         float mins[], float maxs[]);
int ksAddDISPartArticMap(ksObject *object, ksPart *part, int partType, int count, int types[], float mins[],
                         float maxs[]);
int ksGetDISNumAttachMaps(ksObject *object);
int ksGetDISPartAttachMap(ksObject *object, int i, ksPart **nodePart, ksPart **childPart, int *station,
                          int type[7]);
int ksAddDISPartAttachMap(ksObject *object, ksPart *nodePart, ksPart *childPart, int station, int kind, int domain,
                          int country, int category, int subcategory, int specific, int extra);

// Entities.
int ksGetDISNumOutbEntities(void);
ksObject *ksGetDISOutbEntity(int i);
int ksGetDISNumInbEntities(void);
ksObject *ksGetDISInbEntity(int i);
DtEntityIdentifier *ksGetDISObjId(ksObject *object);
ksObject *ksGetDISObj(DtEntityIdentifier *id);
// The player of the next or previous (moving) remote entity, or null.
ksPlayer *ksGetNextInbDISPlyr(void);
ksPlayer *ksGetNextMovingInbDISPlyr(void);
ksPlayer *ksGetPrevInbDISPlyr(void);
ksPlayer *ksGetPrevMovingInbDISPlyr(void);
// A View Control record handed to the module; taken while it receives.
int ksProcessDISViewControlPdu(DtNetViewControlPdu *pdu);

// Weapons. A munition map names the template effects (effect bank classes)
// shown for fires and detonations of its munition type.
int ksGetDISNumMunitionMaps(void);
int ksGetDISMunitionMap(int i, ksFx **fireFx, ksFx **detFx, int type[7]);
int ksAddDISMunitionMap(ksFx *fireFx, ksFx *detFx, int kind, int domain, int country, int category, int subcategory,
                        int specific, int extra);
// Sends a Fire PDU from the attacker's published entity and shows it;
// answers the event index (1-100) to quote when the round detonates, or -1
// when the attacker is not published. Positions and velocities are the
// framework's, converted as the module's "convert" setting says.
int ksDISFireMunition(ksObject *attacker, ksObject *target, ksObject *munition, int kind, int domain, int country,
                      int category, int subcategory, int specific, int extra, double location[3], double velocity[3],
                      int warhead, int fuze, int quantity, int rate, double range);
int ksDISFireMunition(ksObject *attacker, ksObject *target, ksObject *munition, _ksDISType type, double location[3],
                      double velocity[3], int warhead, int fuze, int quantity, int rate, double range);
// Sends a Detonation PDU and shows it: 0, or -1 when the attacker is not
// published. An event index that no fire returned quotes no fire.
int ksDISDetonateMunition(ksObject *attacker, ksObject *target, ksObject *munition, int eventIndex, int kind,
                          int domain, int country, int category, int subcategory, int specific, int extra,
                          double location[3], double velocity[3], int warhead, int fuze, int quantity, int rate,
                          int result);
int ksDISDetonateMunition(ksObject *attacker, ksObject *target, ksObject *munition, int eventIndex, _ksDISType type,
                          double location[3], double velocity[3], int warhead, int fuze, int quantity, int rate,
                          int result);
// Fire and Detonation PDUs handed to the module; taken while it receives.
int ksProcessDISFirePdu(DtPdu *pdu);
int ksProcessDISDetonationPdu(DtPdu *pdu);

#endif
