// A private network namespace for tests of the real routing socket: runs a test body on a
// thread of its own in a new network namespace, and configures links, addresses and default
// routes there over rtnetlink. The host's network namespace is never touched: the thread
// checks that it left it before the body runs. Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN);
// inPrivateNetworkNamespace says why it could not run otherwise, for the test to skip with.
//
// Threads: the body runs on the namespace thread; sockets made there, and threads it starts,
// belong to the private namespace. The configurator belongs to that thread.
#pragma once

#include <arpa/inet.h>
#include <net/if.h>  // before the kernel's headers, which then leave out its names
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vqtest {

// Builds and sends rtnetlink requests in the calling thread's namespace and waits for the
// kernel's acknowledgement. Each call returns 0 or the errno the kernel answered.
class NetlinkConfigurator {
 public:
  NetlinkConfigurator() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~NetlinkConfigurator() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0; }

  int addLink(const std::string& name, const char* kind, const char* peer = nullptr) {
    Request r(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    ifinfomsg info{};
    r.body(&info, sizeof(info));
    r.attribute(IFLA_IFNAME, name.c_str(), name.size() + 1);
    const size_t linkInfo = r.beginNested(IFLA_LINKINFO);
    r.attribute(IFLA_INFO_KIND, kind, std::strlen(kind));
    if (peer != nullptr) {
      const size_t data = r.beginNested(IFLA_INFO_DATA);
      const size_t peerInfo = r.beginNested(VETH_INFO_PEER);
      ifinfomsg peerHeader{};
      r.body(&peerHeader, sizeof(peerHeader));
      r.attribute(IFLA_IFNAME, peer, std::strlen(peer) + 1);
      r.endNested(peerInfo);
      r.endNested(data);
    }
    r.endNested(linkInfo);
    return send(r);
  }

  int setUp(const std::string& name, bool up) {
    Request r(RTM_NEWLINK, 0);
    ifinfomsg info{};
    info.ifi_index = static_cast<int>(if_nametoindex(name.c_str()));
    info.ifi_flags = up ? IFF_UP : 0;
    info.ifi_change = IFF_UP;
    r.body(&info, sizeof(info));
    return send(r);
  }

  int address(uint16_t type, const std::string& name, int family, const char* text,
              uint8_t prefix) {
    Request r(type, type == RTM_NEWADDR ? NLM_F_CREATE | NLM_F_EXCL : 0);
    ifaddrmsg info{};
    info.ifa_family = static_cast<uint8_t>(family);
    info.ifa_prefixlen = prefix;
    info.ifa_flags = family == AF_INET6 ? IFA_F_NODAD : 0;
    info.ifa_index = if_nametoindex(name.c_str());
    r.body(&info, sizeof(info));
    unsigned char bytes[16] = {};
    inet_pton(family, text, bytes);
    const size_t length = family == AF_INET ? 4 : 16;
    r.attribute(IFA_LOCAL, bytes, length);
    r.attribute(IFA_ADDRESS, bytes, length);
    return send(r);
  }

  int defaultRoute(uint16_t type, const std::string& name, int family, const char* gateway,
                   uint32_t metric = 0, uint32_t table = RT_TABLE_MAIN) {
    return route(type, name, family, nullptr, 0, gateway, metric, table);
  }

  // A route to `destination`/`prefix` (null: the default route) out of `name`, through
  // `gateway` when one is given, in `table`.
  int route(uint16_t type, const std::string& name, int family, const char* destination,
            uint8_t prefix, const char* gateway, uint32_t metric = 0,
            uint32_t table = RT_TABLE_MAIN) {
    Request r(type, type == RTM_NEWROUTE ? NLM_F_CREATE | NLM_F_EXCL : 0);
    rtmsg info{};
    info.rtm_family = static_cast<uint8_t>(family);
    info.rtm_dst_len = prefix;
    info.rtm_table = static_cast<uint8_t>(table < 256 ? table : RT_TABLE_UNSPEC);
    info.rtm_protocol = RTPROT_BOOT;
    info.rtm_scope = gateway != nullptr ? RT_SCOPE_UNIVERSE : RT_SCOPE_LINK;
    info.rtm_type = RTN_UNICAST;
    r.body(&info, sizeof(info));
    const size_t length = family == AF_INET ? 4 : 16;
    unsigned char bytes[16] = {};
    if (destination != nullptr) {
      inet_pton(family, destination, bytes);
      r.attribute(RTA_DST, bytes, length);
    }
    if (gateway != nullptr) {
      inet_pton(family, gateway, bytes);
      r.attribute(RTA_GATEWAY, bytes, length);
    }
    const uint32_t oif = if_nametoindex(name.c_str());
    r.attribute(RTA_OIF, &oif, sizeof(oif));
    if (metric != 0) r.attribute(RTA_PRIORITY, &metric, sizeof(metric));
    r.attribute(RTA_TABLE, &table, sizeof(table));
    return send(r);
  }

 private:
  class Request {
   public:
    Request(uint16_t type, uint16_t flags) {
      nlmsghdr header{};
      header.nlmsg_type = type;
      header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
      append(&header, sizeof(header));
    }
    void body(const void* data, size_t size) {
      append(data, size);
      pad();
    }
    void attribute(uint16_t type, const void* data, size_t size) {
      rtattr header{};
      header.rta_type = type;
      header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
      append(&header, sizeof(header));
      append(data, size);
      pad();
    }
    size_t beginNested(uint16_t type) {
      const size_t start = bytes_.size();
      attribute(type, nullptr, 0);
      return start;
    }
    void endNested(size_t start) {
      const auto length = static_cast<unsigned short>(bytes_.size() - start);
      std::memcpy(bytes_.data() + start, &length, sizeof(length));
    }
    std::vector<uint8_t>& finish(uint32_t sequence) {
      nlmsghdr header{};
      std::memcpy(&header, bytes_.data(), sizeof(header));
      header.nlmsg_len = static_cast<uint32_t>(bytes_.size());
      header.nlmsg_seq = sequence;
      std::memcpy(bytes_.data(), &header, sizeof(header));
      return bytes_;
    }

   private:
    void append(const void* data, size_t size) {
      const auto* p = static_cast<const uint8_t*>(data);
      if (size != 0) bytes_.insert(bytes_.end(), p, p + size);
    }
    void pad() { bytes_.resize((bytes_.size() + 3) & ~size_t{3}, 0); }
    std::vector<uint8_t> bytes_;
  };

  int send(Request& request) {
    const uint32_t sequence = ++sequence_;
    std::vector<uint8_t>& bytes = request.finish(sequence);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof(kernel)) < 0) {
      return errno;
    }
    alignas(nlmsghdr) char answer[8192];
    for (;;) {
      const ssize_t got = ::recv(fd_, answer, sizeof(answer), 0);
      if (got < 0) return errno;
      int remaining = static_cast<int>(got);
      for (auto* m = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(m, remaining);
           m = NLMSG_NEXT(m, remaining)) {
        if (m->nlmsg_seq != sequence || m->nlmsg_type != NLMSG_ERROR) continue;
        int code = 0;
        std::memcpy(&code, NLMSG_DATA(m), sizeof(code));
        return -code;
      }
    }
  }

  int fd_;
  uint32_t sequence_ = 0;
};

inline ino_t namespaceInode(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 ? info.st_ino : 0;
}

// Runs `body` on a thread of its own in a new network namespace (unshare affects only the
// calling thread; sockets belong to the namespace of the thread that makes them, and threads
// it starts inherit it). Returns why it could not, or the empty text when `body` ran.
inline std::string inPrivateNetworkNamespace(
    const std::function<void(NetlinkConfigurator&)>& body) {
  std::string skipped;
  std::thread namespaceThread([&] {
    const ino_t host = namespaceInode("/proc/self/ns/net");
    if (::unshare(CLONE_NEWNET) != 0) {
      skipped = std::string("network namespaces are not permitted here (unshare: ") +
                std::strerror(errno) + "); the test needs root";
      return;
    }
    const ino_t own = namespaceInode("/proc/thread-self/ns/net");
    if (host == 0 || own == 0 || own == host) {
      skipped = "could not confirm a private network namespace; nothing was changed";
      return;
    }
    NetlinkConfigurator configure;
    if (!configure.ready()) {
      skipped = std::string("no routing socket: ") + std::strerror(errno);
      return;
    }
    body(configure);
  });
  namespaceThread.join();
  return skipped;
}

// Makes an interface that has carrier once it is up: a dummy, or where the dummy driver is
// missing, one end of a veth pair whose other end is up. Returns why it could not, or "".
inline std::string makeInterfaceWithCarrier(NetlinkConfigurator& configure,
                                            const std::string& name) {
  const int dummy = configure.addLink(name, "dummy");
  if (dummy == 0) return {};
  const std::string peer = name + "p";
  const int veth = configure.addLink(name, "veth", peer.c_str());
  if (veth != 0) {
    return "neither a dummy (" + std::string(std::strerror(dummy)) + ") nor a veth pair (" +
           std::strerror(veth) + ") can be made here";
  }
  if (const int error = configure.setUp(peer, true); error != 0) {
    return "the veth peer cannot be brought up: " + std::string(std::strerror(error));
  }
  return {};
}

}  // namespace vqtest
