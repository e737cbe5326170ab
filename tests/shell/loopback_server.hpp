#pragma once
// A small HTTP server on 127.0.0.1 for the foreign-origin test: serves one page and records
// every request the page makes back to it.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rovu::test {

struct Request {
    std::string method, path, body;
};

class LoopbackServer {
  public:
    // Serves `page` at /foreign.html; every other path gets 204 and is recorded.
    explicit LoopbackServer(std::string page);
    ~LoopbackServer();

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<Request> requests() const;

  private:
    void serve();
    void answer(int client);

    std::string page_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace rovu::test
