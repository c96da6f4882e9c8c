// Serving one parsed request: local server, refusals, or a fetch relayed block by block.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine.h"
#include "net.h"
#include "replies.h"
#include "robot.h"
#include "../cache/cache.h"
#include "../console/log.h"
#include "../console/trace.h"
#include "../control/blocklist.h"
#include "../control/privacy.h"
#include "../control/rating.h"
#include "../localweb/httpserver.h"

namespace {

constexpr int kClientSendTimeoutS = 15 * 60;

void block_log(const char* host, const std::string& url, const char* why) {
  std::string line = std::string("Host=") + host + ",Data=" + url + " was blocked(" + why + ").\n";
  BlockLogWrite(line);
}

}  // namespace

bool BlockListRefuses(unsigned id, commmgtWK& wk, const std::string& host, const std::string& url) {
  if (JunkSW != 1) return false;
  int r = block_uri_check(url);
  if (r == 1) {
    TraceWrite(id, "\n(%x)許されるべきＵＲＩ(%s)てす。\n", id, url.c_str());
  } else if (r != 10) {
    TraceWrite(id, "\n(%x)ブロックされるべきＵＲＩ(%s)てす。\n", id, url.c_str());
    BlockedMessageToClient(0, wk, host.c_str(), url.c_str());
    block_log(host.c_str(), url, "junk");
    return true;
  }
  return false;
}

int ConnectionRequest(unsigned id, const std::string& host, int port, commmgtWK& wk) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) {
    TraceWrite(id, "\n(%x)ConnectionRequest-socketエラー（エラー番号=%d）%lx \n", id, errno, 0ul);
    ProxyMessageToClient(wk, host.c_str());
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<unsigned short>(port));
  if (CheckURL(id, host)) {
    // A dotted-decimal host is converted field by field; it is never looked up.
    unsigned long v = 0;
    const char* p = host.c_str();
    for (int i = 0; i < 4; ++i) {
      v = (v << 8) | (std::strtoul(p, const_cast<char**>(&p), 10) & 0xFF);
      if (*p == '.') ++p;
    }
    a.sin_addr.s_addr = htonl(static_cast<uint32_t>(v));
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
      TraceWrite(id, "\n(%x)ConnectionRequest-gethostbynameサーバホスト[%s]の情報獲得に失敗しました\n", id, host.c_str());
      ErrorMessageToClient(wk, host.c_str());
      return -1;
    }
    a.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
  }
  // Tracked while connecting, so that the end of the program cuts a pending connect short.
  int fd = s.release();
  TrackSocket(fd);
  if (int err = ConnectWait(fd, reinterpret_cast<sockaddr*>(&a), sizeof a, kConnectTimeoutMs)) {
    UntrackAndClose(fd);
    TraceWrite(id, "\n(%x)ConnectionRequest-サーバホスト[%s]CONNECTエラー(エラー番号=%d)\n", id, host.c_str(), err);
    ProxyMessageToClient(wk, host.c_str());
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

namespace {

// Forwards the request body from the client to the server: the bytes that came with the head,
// then the rest as its framing (Content-Length or chunked) says. Returns false when either
// side failed.
class BodyPump {
 public:
  BodyPump(int client, int server, RequestBody& b) : client_(client), server_(server), b_(b) {}

  bool Run() {
    if (!b_.chunked && b_.length == 0) return true;
    if (!Feed(b_.early.data(), b_.early.size())) return false;
    char buf[kBufSize];
    while (!done_) {
      long n = RecvWait(client_, buf, sizeof buf, kClientHeadTimeoutMs);
      if (n <= 0) return false;
      if (!Feed(buf, static_cast<size_t>(n))) return false;
    }
    return true;
  }

 private:
  // Sends the part of `p` that belongs to the body; anything after its end is dropped.
  bool Feed(const char* p, size_t n) {
    size_t take = b_.chunked ? ChunkedSpan(p, n) : Plain(n);
    if (take && SendAll(server_, p, take) != 0) return false;
    return true;
  }

  size_t Plain(size_t n) {
    size_t take = static_cast<long long>(n) < b_.length - sent_ ? n : static_cast<size_t>(b_.length - sent_);
    sent_ += static_cast<long long>(take);
    if (sent_ >= b_.length) done_ = true;
    return take;
  }

  // Walks the chunked framing; returns how many bytes of `p` belong to the body.
  size_t ChunkedSpan(const char* p, size_t n) {
    size_t i = 0;
    while (i < n && !done_) {
      char c = p[i];
      switch (state_) {
        case Size:  // hex digits, then anything up to LF
          if (std::isxdigit(static_cast<unsigned char>(c)) && !ext_) {
            chunk_ = chunk_ * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
            if (chunk_ > (1LL << 40)) chunk_ = 1LL << 40;
          } else if (c == '\n') {
            state_ = chunk_ == 0 ? Trailer : Data;
            ext_ = false;
            line_ = 0;
          } else {
            ext_ = true;
          }
          ++i;
          break;
        case Data: {
          long long k = static_cast<long long>(n - i) < chunk_ ? static_cast<long long>(n - i) : chunk_;
          i += static_cast<size_t>(k);
          chunk_ -= k;
          if (chunk_ == 0) state_ = DataEnd;
          break;
        }
        case DataEnd:  // CR LF after the data
          if (c == '\n') state_ = Size;
          ++i;
          break;
        case Trailer:  // trailer lines until an empty one
          if (c == '\n') {
            if (line_ == 0) done_ = true;
            line_ = 0;
          } else if (c != '\r') {
            ++line_;
          }
          ++i;
          break;
      }
    }
    return i;
  }

  enum State { Size, Data, DataEnd, Trailer };
  int client_, server_;
  RequestBody& b_;
  long long sent_ = 0;
  bool done_ = false;
  State state_ = Size;
  long long chunk_ = 0;
  bool ext_ = false;
  int line_ = 0;
};

// Relays the reply to the client block by block while the cache stores it.
int RecieverThread(int client, int server, const std::string& URL, commmgtWK& wk) {
  unsigned id = static_cast<unsigned>(server);
  CacheState cs;
  CacheDir(id, URL, cs);
  if (wk.flag1 == 1 && wk.flag2 == 1) CachePrepareResume(id, server, URL, cs, wk);
  SetSendTimeout(client, kClientSendTimeoutS);
  char block[kBufSize];
  TransferEnd how;
  for (int counter = 1;; ++counter) {
    long n = RecvWait(server, block, kBufSize - 1, kServerIdleTimeoutMs);
    if (n < 0) {
      TraceWrite(id, "\n(%x)RecieverThread-RECVエラー(エラー番号=%d)\n", id, n == -2 ? ETIMEDOUT : errno);
      how = TransferEnd::ServerFailed;
      break;
    }
    if (n == 0) {
      TraceWrite(id, "\n(%x)RecieverThread-サーバはすでにクローズされています-ソケット番号は %lx です\n", id,
                 static_cast<unsigned long>(server));
      how = TransferEnd::ServerClosed;
      break;
    }
    block[n] = '\0';
    if (Tracing()) {
      char line[160];
      std::snprintf(line, sizeof line, "\n(%x)サーバからの受信バッフアの状態: %x; %d; %x; \n", id, 0u, static_cast<int>(n), 0u);
      TraceData(id, line, std::string_view(block, n), false);
    }
    if (cs.cachesw == 1) CacheDataCheck(id, block, n, counter, cs, wk);
    if (cs.cachesw == 1) CacheDataEdit(id, cs);
    if (cs.cachesw == 1) CacheDataWrite(id, server, block, n, counter, cs, wk);
    if (int err = SendAll(client, block, static_cast<size_t>(n))) {
      if (err == EPIPE || err == ECONNRESET || err == ENOTCONN || err == ETIMEDOUT) {
        TraceWrite(id, "\n(%x)RecieverThread-クライアントとのコネクションが切れています\n", id);
        how = TransferEnd::ClientGone;
        break;
      }
      TraceWrite(id, "\n(%x)RecieverThread-SENDエラー(エラー番号=%d) \n", id, err);
    }
  }
  // The cache file is finished before the client sees the end, so that it is in place once the
  // reply is, and while the server socket is open: its number names the temporary file, and
  // once closed it may be handed to another transfer at once.
  KeptFile kept = CacheTransferEnd(id, cs, how, wk.flag1 == 1);
  CloseClient(wk);
  if (wk.flag1 == 1 && how != TransferEnd::ServerClosed) {
    // A broken robot transfer waits for the robot's resume; its socket is kept (and so its number).
    ::shutdown(server, SHUT_RDWR);
    std::lock_guard<std::mutex> g(SyncSemaphore);
    commpath_keep(id, server, URL, std::move(kept));
  } else {
    {
      std::lock_guard<std::mutex> g(SyncSemaphore);
      commpath_remove(server);
    }
    UntrackAndClose(server);
  }
  wk.ServerSock = -1;
  return -1;
}

int CommunicationWithServer(unsigned id, const std::string& T, int server, commmgtWK& wk, RequestBody& body,
                            const std::string& URL) {
  if (int err = SendAll(server, T.data(), T.size())) {
    if (err == ECONNRESET) TraceWrite(id, "\n(%x)CommunicationWithServer-sendサーバとのコネクションがリセットされています\n", id);
    else if (err == EPIPE) TraceWrite(id, "\n(%x)CommunicationWithServer-sendサーバとのコネクションが切れています\n", id);
    else TraceWrite(id, "\n(%x)CommunicationWithServer-SENDエラー(エラー番号=%d)\n", id, err);
  } else if (!BodyPump(wk.ClientSock, server, body).Run()) {
    TraceWrite(id, "\n(%x)CommunicationWithServer-リクエスト本体を転送できませんでした\n", id);
  }
  RecieverThread(wk.ClientSock, server, URL, wk);
  return 1;
}

}  // namespace

int ProxySendRcv(unsigned id, std::string& T, const std::string& MethodID, std::string host, int port,
                 const std::string& URL, commmgtWK& wk, RequestBody& body) {
  if (ProxySwitch == 1) {
    host = ProxyDomainName.get();
    port = ProxyServerPortNo;
  }
  int action = 0;
  MethodAndAction(T, MethodID, action);
  if (URL.compare(0, 9, "localhost") == 0 &&
      (HTTPServerSW == 1 || URL.compare(0, 22, "localhost/tvn.info.txt") == 0)) {
    HTTPServerMain(id, wk, host, URL);
    return 1;
  }
  if (int why = PrivacyProtectMain(id, T, MethodID, host, URL)) {
    TraceWrite(id, "\n(%x)プライバシー保護モードでブロックされるべきＵＲＩ(%s)てす。\n", id, URL.c_str());
    BlockedMessageToClient(why, wk, host.c_str(), URL.c_str());
    block_log(host.c_str(), URL, "junk");
    return 1;
  }
  if (BlockListRefuses(id, wk, host, URL)) return 1;
  if (FilterSW == 1) {
    int r = RatingDecision(id, URL, host, wk);
    if (r == kRatingRefusedByBureau) block_log(host.c_str(), URL, "filter");
    if (r != kRatingPass) return 1;
  }
  if (host.empty()) {  // a request without an absolute target names no server
    ProxyMessageToClient(wk, host.c_str());
    return 1;
  }
  int server = ConnectionRequest(id, host, port, wk);
  if (server < 0) return 1;
  wk.ServerSock = server;
  TraceWrite(id, "(%x)ProxySendRcv 通信パス情報commmgtWK->ClientIP=%s:commmgtWK->Clientport=%d:commmgtWK->ClientSock=%x:commmgtWK->ServerSock=%x\n",
             id, wk.ClientIP, wk.Clientport, static_cast<unsigned>(wk.ClientSock), static_cast<unsigned>(server));
  TraceWrite(id, "(%x)ProxySendRcv flag1=%x:flag2=%x:flag3=%x\n", id, wk.flag1, wk.flag2, wk.flag3);
  {
    std::lock_guard<std::mutex> g(SyncSemaphore);
    commpath_add(wk);
  }
  CommunicationWithServer(id, T, server, wk, body, URL);
  TraceWrite(id, "\n(%x)ProxySendRcvを出ました。\n", id);
  return 1;
}
