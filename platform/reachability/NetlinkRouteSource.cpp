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
  std::error_code error;
  for (int attempt = 0; attempt < kMaxDumpAttempts; ++attempt) {
    NetworkSnapshot fresh;
    bool interrupted = false;
    for (uint16_t type : {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE}) {
      error = dumpType(type, fresh, kindOf, interrupted);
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

std::error_code NetlinkRouteSource::dumpType(uint16_t type, NetworkSnapshot& snapshot,
                                             const InterfaceKindReader& kindOf,
                                             bool& interrupted) {
  struct {
    nlmsghdr header;
    rtgenmsg body;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = ++sequence_;
  request.header.nlmsg_pid = dumpPort_;
  request.body.rtgen_family = AF_UNSPEC;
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
