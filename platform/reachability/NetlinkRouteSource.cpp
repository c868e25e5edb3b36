#include "reachability/NetlinkRouteSource.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "reachability/NetlinkMessages.h"

namespace VQPathweavePlatform {

namespace {

// Change messages are small; a dump packs messages up to about a page, or 32 KiB where the
// kernel's dump buffer is larger. 64 KiB holds any datagram the kernel sends on this socket.
constexpr size_t kBufferBytes = 64 * 1024;

constexpr uint32_t kChangeGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                                   RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

std::error_code lastError() { return std::error_code(errno, std::system_category()); }

void closeSocket(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int openRouteSocket(int extraType) {
  return ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | extraType, NETLINK_ROUTE);
}

// Asks the kernel to check dump requests strictly and to apply the filters they carry; false
// where it cannot (kernels before 4.20), which then ignore the filters and dump everything.
bool askForStrictDumps(int fd) {
#ifdef NETLINK_GET_STRICT_CHK
  const int on = 1;
  return ::setsockopt(fd, SOL_NETLINK, NETLINK_GET_STRICT_CHK, &on, sizeof(on)) == 0;
#else
  (void)fd;
  return false;
#endif
}

// One dump request: a header of the message type's own kind (links, addresses or routes of one
// family in the main table), which strict checking needs and older kernels accept as well.
struct DumpRequest {
  nlmsghdr header;
  union {
    ifinfomsg link;
    ifaddrmsg address;
    rtmsg route;
  } body;
};

DumpRequest dumpRequest(uint16_t type, int family) {
  DumpRequest request{};
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  switch (type) {
    case RTM_GETLINK:
      request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
      request.body.link.ifi_family = static_cast<unsigned char>(family);
      break;
    case RTM_GETADDR:
      request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
      request.body.address.ifa_family = static_cast<uint8_t>(family);
      break;
    default:
      // Only the main table's routes count; with strict checking the kernel leaves the other
      // tables out of the answer, however many routes they hold.
      request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
      request.body.route.rtm_family = static_cast<unsigned char>(family);
      request.body.route.rtm_table = RT_TABLE_MAIN;
      break;
  }
  return request;
}

// What one receive got: a datagram from the kernel, nothing (yet), an overrun, or an error.
enum class Receive { Datagram, Nothing, Overrun, Failed };

Receive receiveDatagram(int fd, std::vector<uint32_t>& buffer, size_t& length, int flags) {
  sockaddr_nl sender{};
  iovec io{buffer.data(), buffer.size() * sizeof(uint32_t)};
  msghdr header{};
  header.msg_name = &sender;
  header.msg_namelen = sizeof(sender);
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  for (;;) {
    const ssize_t got = ::recvmsg(fd, &header, flags);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Receive::Nothing;
      if (errno == ENOBUFS) return Receive::Overrun;
      return Receive::Failed;
    }
    // A cut datagram lost messages just as an overrun does.
    if ((header.msg_flags & MSG_TRUNC) != 0) return Receive::Overrun;
    // Only the kernel speaks on a routing socket; a datagram from a process is not news.
    if (header.msg_namelen != sizeof(sender) || sender.nl_pid != 0) continue;
    length = static_cast<size_t>(got);
    return Receive::Datagram;
  }
}

}  // namespace

NetlinkRouteSource::NetlinkRouteSource(NetlinkRouteSourceSettings settings)
    : settings_(std::move(settings)), buffer_(kBufferBytes / sizeof(uint32_t)) {}

NetlinkRouteSource::~NetlinkRouteSource() {
  closeSocket(eventSocket_);
  closeSocket(dumpSocket_);
}

std::error_code NetlinkRouteSource::open(NetworkSnapshot& snapshot) {
  closeSocket(eventSocket_);
  closeSocket(dumpSocket_);

  eventSocket_ = openRouteSocket(SOCK_NONBLOCK);
  if (eventSocket_ < 0) return lastError();
  if (settings_.receiveBufferBytes > 0) {
    // Best effort: a smaller buffer only means an overrun, and a full read, comes sooner.
    ::setsockopt(eventSocket_, SOL_SOCKET, SO_RCVBUF, &settings_.receiveBufferBytes,
                 sizeof(settings_.receiveBufferBytes));
  }
  sockaddr_nl groups{};
  groups.nl_family = AF_NETLINK;
  groups.nl_groups = kChangeGroups;
  if (::bind(eventSocket_, reinterpret_cast<sockaddr*>(&groups), sizeof(groups)) != 0) {
    const std::error_code error = lastError();
    closeSocket(eventSocket_);
    return error;
  }

  dumpSocket_ = openRouteSocket(0);
  std::error_code error;
  if (dumpSocket_ < 0) error = lastError();
  if (!error) {
    timeval timeout{kDumpReceiveTimeoutMs / 1000, (kDumpReceiveTimeoutMs % 1000) * 1000};
    sockaddr_nl own{};
    own.nl_family = AF_NETLINK;
    socklen_t ownLength = sizeof(own);
    if (::setsockopt(dumpSocket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0 ||
        ::bind(dumpSocket_, reinterpret_cast<sockaddr*>(&own), sizeof(own)) != 0 ||
        ::getsockname(dumpSocket_, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0) {
      error = lastError();
    } else {
      dumpPort_ = own.nl_pid;
      filtered_ = settings_.strictDumpFilters && askForStrictDumps(dumpSocket_);
    }
  }
  if (!error) error = dumpAll(snapshot);
  if (error) {
    closeSocket(eventSocket_);
    closeSocket(dumpSocket_);
  }
  return error;
}

SourceRead NetlinkRouteSource::readChanges(NetworkSnapshot& snapshot) {
  if (eventSocket_ < 0) return SourceRead::Failed;
  bool fullReadNeeded = false;
  for (int datagrams = 0; datagrams < kMaxDatagramsPerRead; ++datagrams) {
    size_t length = 0;
    const Receive got = receiveDatagram(eventSocket_, buffer_, length, MSG_DONTWAIT);
    if (got == Receive::Nothing) break;
    if (got == Receive::Failed) return SourceRead::Failed;
    if (got == Receive::Overrun) {
      // What is still queued is newer than the lost messages; it is replayed after the dump.
      fullReadNeeded = true;
      continue;
    }
    const NetlinkDatagramScan scan =
        applyNetlinkDatagram(buffer_.data(), length, std::nullopt, snapshot, settings_.kindOf);
    if (scan.fullReadNeeded || scan.malformed) fullReadNeeded = true;
  }
  if (fullReadNeeded && dumpAll(snapshot)) return SourceRead::Failed;
  return SourceRead::Applied;
}

std::error_code NetlinkRouteSource::dumpAll(NetworkSnapshot& snapshot) {
  // Kinds come from sysfs; a link the snapshot already knows under the same name keeps its
  // kind instead of being read again.
  const InterfaceKindReader kindOf = [this, &snapshot](const std::string& name, int index) {
    const LinkState* known = snapshot.link(index);
    if (known != nullptr && known->name == name) return known->kind;
    return settings_.kindOf ? settings_.kindOf(name, index) : InterfaceKind::WiredOrOther;
  };
  struct Dump {
    uint16_t type;
    int family;
  };
  constexpr Dump kDumps[] = {{RTM_GETLINK, AF_UNSPEC},
                             {RTM_GETADDR, AF_UNSPEC},
                             {RTM_GETROUTE, AF_INET},
                             {RTM_GETROUTE, AF_INET6}};
  std::error_code error;
  for (int attempt = 0; attempt < kMaxDumpAttempts; ++attempt) {
    NetworkSnapshot fresh;
    bool interrupted = false;
    for (const Dump& dump : kDumps) {
      error = dumpType(dump.type, dump.family, fresh, kindOf, interrupted);
      if (error) return error;
      if (interrupted) break;
    }
    if (interrupted) {
      error = std::make_error_code(std::errc::interrupted);
      continue;
    }
    snapshot = std::move(fresh);
    ++fullReadCount_;
    return {};
  }
  return error;
}

std::error_code NetlinkRouteSource::dumpType(uint16_t type, int family, NetworkSnapshot& snapshot,
                                             const InterfaceKindReader& kindOf,
                                             bool& interrupted) {
  DumpRequest request = dumpRequest(type, family);
  request.header.nlmsg_seq = ++sequence_;
  request.header.nlmsg_pid = dumpPort_;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    const ssize_t sent = ::sendto(dumpSocket_, &request, request.header.nlmsg_len, 0,
                                  reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel));
    if (sent >= 0) break;
    if (errno != EINTR) return lastError();
  }
  for (;;) {
    size_t length = 0;
    const Receive got = receiveDatagram(dumpSocket_, buffer_, length, 0);
    if (got == Receive::Nothing) return std::make_error_code(std::errc::timed_out);
    if (got == Receive::Overrun) {
      // The rest of this dump is lost; ask again.
      interrupted = true;
      return {};
    }
    if (got == Receive::Failed) return lastError();
    const NetlinkDatagramScan scan =
        applyNetlinkDatagram(buffer_.data(), length, sequence_, snapshot, kindOf);
    if (scan.interrupted) interrupted = true;
    // A family without a main table (IPv6 switched off) has no default route either.
    if (type == RTM_GETROUTE && scan.error == ENOENT) return {};
    if (scan.error != 0) return std::error_code(scan.error, std::system_category());
    if (scan.malformed) return std::make_error_code(std::errc::protocol_error);
    if (scan.done) return {};
  }
}

NetworkStateSourceFactory netlinkRouteSourceFactory(NetlinkRouteSourceSettings settings) {
  return [settings]() -> std::unique_ptr<NetworkStateSource> {
    return std::make_unique<NetlinkRouteSource>(settings);
  };
}

}  // namespace VQPathweavePlatform
