// The proxy engine: per-connection record, buffers and the road of one request.
#pragma once
#include <atomic>
#include <string>
#include <string_view>

// A request or reply block is at most 25,599 bytes in a 25,600-byte buffer.
constexpr size_t kBufSize = 25600;
constexpr size_t kMaxMethod = 98;   // method bytes in the 100-byte MethodID
constexpr size_t kMaxHost = 2559;   // host and URL buffers hold 2,560 bytes

// Bounds on waiting for peers, so that no silent party holds a thread for ever.
constexpr int kClientHeadTimeoutMs = 60 * 1000;
constexpr int kConnectTimeoutMs = 60 * 1000;
constexpr int kServerIdleTimeoutMs = 15 * 60 * 1000;

struct commmgtWK {
  int flag1 = 0;          // robot request
  int flag2 = 0;          // robot resume request
  int flag3 = 0;          // resume not yet answered with 206
  int OldServerSock = -1;
  long long ResumeOffset = -1;  // body bytes a resume asks to skip ("Request-Range: bytes=N-"), -1 none
  int ClientSock = -1;
  int end_flag = 0;       // 1 once the client socket is closed
  int ServerSock = -1;
  char ClientIP[16] = "";
  unsigned short Clientport = 0;
};

// The body of a request that follows its head: what arrived with the head, and how the rest
// is framed on the client connection.
struct RequestBody {
  std::string early;        // bytes that arrived after the head
  long long length = 0;     // Content-Length (0: none)
  bool chunked = false;     // Transfer-Encoding: chunked
};

extern std::atomic<int> nClientID;

// Part of a conversation.
int CommunicationWithClient(int client_sock, int LocalClientID, commmgtWK& wk);

// Reads one request head (through its blank line) into `head`, with the body bytes that came
// along into `body.early`. Returns 1 when a head was read, 0 when the client closed or failed
// or timed out, -1 when the head does not end within 25,599 bytes.
int ReadRequestHead(unsigned id, int sock, std::string& head, RequestBody& body);

// Splits the request into method, host, port and URL key and rewrites it in place.
// Returns 1, or 0 when a part is longer than its buffer or the port is not a number.
int ParseData(unsigned id, std::string& T, std::string& MethodID, std::string& host, int& port, std::string& URL);
int MethodAndAction(const std::string& T, const std::string& MethodID, int& ActionCode);
int CheckURL(unsigned id, std::string_view host);
// Position of the first case-insensitive occurrence of the first `cmp_len` bytes of `pat`, or -1.
long FindTextNoCase(std::string_view text, std::string_view pat, size_t cmp_len);

// Upstream.
// With the block list on, refuses a listed URL key: blocked page, block log line, true.
bool BlockListRefuses(unsigned id, commmgtWK& wk, const std::string& host, const std::string& url);
// Opens the upstream connection. Returns the socket, or -1 when the client has been answered
// (the 404 page for an unknown host, the 504 page for a failed connect).
int ConnectionRequest(unsigned id, const std::string& host, int port, commmgtWK& wk);
int ProxySendRcv(unsigned id, std::string& T, const std::string& MethodID, std::string host, int port,
                 const std::string& URL, commmgtWK& wk, RequestBody& body);

// Closes the client socket of `wk` once (end_flag 1 afterwards).
void CloseClient(commmgtWK& wk);
// The same after giving the client time to read a reply whose request it did not finish
// sending, so that the reply is not lost to a reset.
void CloseClientLingering(commmgtWK& wk);

// Sockets of live connections, shut down at the end so that every thread comes home.
void TrackSocket(int fd);
void UntrackAndClose(int fd);
void ShutdownTrackedSockets();
