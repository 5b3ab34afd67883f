// The remote control's network side: one TCP port carries both the plain
// HTTP file server and the WebSocket sessions.
//
// The listener thread accepts connections (at most RemoteLimits::
// max_connections at once, and only so many not signed in from one
// address; a connection that finds no place, by ConnectionTable's rule,
// is answered "503 Service Unavailable" and closed) and gives each its
// own thread. A connection reads its whole request header (bounded in size
// and time). A request whose Host does not name this machine, page or
// WebSocket alike, is told the address to use. Otherwise it either serves
// one file and closes, or, for a WebSocket upgrade whose Origin matches
// its Host, runs a session: sign-in with the PIN (within a time limit and
// the sign-in limits), commands into the frame loop's channel, and the
// newest state snapshot out to a signed-in client at most every 100 ms.
// Every time limit runs on RemoteShared::clock.
//
// Nothing here is reported: a peer that misbehaves is dropped. The
// threads run until the process ends.
#pragma once

#include <cstdint>
#include <string>

#include "remote/remote_shared.h"
#include "util/result.h"

namespace vyr::remote {

// Binds `address` on `port` (0: any free port) with a backlog of 128 and
// starts the listener thread with `shared`. When `shared.sign_in_file` is
// set, the throttle first takes what that file keeps (on this thread). The port it listens on, or
// the system's error text.
Result<uint16_t> start_remote_listener(RemoteShared shared, const std::string& address, uint16_t port);

// This machine's IPv4 address as others on the network reach it (the
// local end of a UDP socket connected towards the internet; nothing is
// sent), or "this-pc" when there is none.
std::string machine_address_text();

// Where tablets open the remote: "http://" with that address and `port`.
std::string remote_url(uint16_t port);

}  // namespace vyr::remote
