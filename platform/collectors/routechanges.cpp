#include "platform/collectors/routechanges.h"

#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

namespace {

// Notifications taken from the queue in one look; a longer burst is still
// a change, and what is left of it is a change at the next look too.
constexpr int kMaxMessagesPerLook = 64;

} // namespace

TNetlinkRouteChanges::TNetlinkRouteChanges()
    : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE)) {
    if (fd_.get() < 0)
        return;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE;
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fd_.Close();
}

bool TNetlinkRouteChanges::Changed() {
    if (fd_.get() < 0)
        return true;
    bool changed = false;
    for (int i = 0; i < kMaxMessagesPerLook; ++i) {
        // Only that a message came matters: the rest of a longer one is
        // dropped with it.
        char head[NLMSG_HDRLEN];
        const ssize_t n = ::recv(fd_.get(), head, sizeof head, MSG_DONTWAIT);
        if (n >= 0) {
            changed = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return changed;
        // ENOBUFS: the queue ran over and notifications were lost; anything
        // else: nothing can be told either.
        if (errno != ENOBUFS)
            return true;
        changed = true;
    }
    return true;
}
