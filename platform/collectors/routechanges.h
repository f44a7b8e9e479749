#pragma once

#include "platform/filedescriptor.h"

// Whether the kernel's routes, addresses or links may have changed since the
// last look, so that the route tables, the device list and whether a device
// is up need to be read again only after a change.
class TRouteChanges {
public:
    virtual ~TRouteChanges() = default;
    // True when anything of those may have changed since this was made or
    // last asked, and whenever it cannot tell.
    virtual bool Changed() = 0;
};

// Never knows: the tables are read at every look. For a captured tree, whose
// files change without the kernel knowing.
class TRoutesAlwaysChanged : public TRouteChanges {
public:
    bool Changed() override { return true; }
};

// The kernel's own notifications (rtnetlink): one socket of this network
// namespace, subscribed to its route, address and link changes, read without
// blocking and never waited on. Links and addresses count too: a link going
// down or an IPv4 address removed takes its routes with it without a route
// notification of its own. A change is queued on the socket before the call
// that made it returns, so the next look sees it. Where the socket cannot be
// made, or notifications were lost (its queue ran over), it cannot tell. A
// device going up or down, administratively or in its operational state, is
// a link change too.
class TNetlinkRouteChanges : public TRouteChanges {
public:
    TNetlinkRouteChanges();

    bool Changed() override;
    // Whether the socket was made and subscribed.
    bool Watching() const { return fd_.get() >= 0; }

private:
    FileDescriptor fd_;
};
