// libdmtx's decoding of a symbol region, made safe for hostile symbols.
// Debian builds libdmtx with its assertions on, and some of them fail on
// malformed symbol data (a C40 value out of range, for one) deep inside the
// data decoding, which then aborts the process. The library links its own
// copy of libdmtx (cmake/GuardedDmtx.cmake) whose assertion failures and
// heap calls reach the hooks in dmtx_guard.cpp: inside a guarded call a
// failed assertion ends that call, frees what it had allocated and gives
// null; anywhere else it aborts as before, since there it is a bug of ours.
#ifndef TARVIK_DMTX_GUARD_H
#define TARVIK_DMTX_GUARD_H

#include <dmtx.h>

namespace TarvikSDK {

// guardedDecodeMatrixRegion: what dmtxDecodeMatrixRegion(decoder, region,
// fix) returns (the caller destroys it with dmtxMessageDestroy), or null when
// it fails or one of libdmtx's assertions fails inside it. The decoder and
// the region stay valid either way; nothing allocated by a failed call is
// left behind.
DmtxMessage* guardedDecodeMatrixRegion(DmtxDecode* decoder, DmtxRegion* region, int fix);

} // namespace TarvikSDK

#endif
