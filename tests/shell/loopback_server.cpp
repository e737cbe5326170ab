#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace rovu::test {
namespace {

std::string read_request(int client) {
    std::string data;
    char buffer[4096];
    std::size_t expected = std::string::npos;
    while (expected == std::string::npos || data.size() < expected) {
        pollfd watched{client, POLLIN, 0};
        if (poll(&watched, 1, 5000) <= 0) break;
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
        const auto head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos && expected == std::string::npos) {
            std::size_t length = 0;
            const auto at = data.find("Content-Length: ");
            if (at != std::string::npos && at < head_end)
                length = std::strtoul(data.c_str() + at + 16, nullptr, 10);
            expected = head_end + 4 + length;
        }
    }
    return data;
}

void write_all(int client, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = write(client, text.data() + sent, text.size() - sent);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

LoopbackServer::LoopbackServer(std::string page) : page_(std::move(page)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    stopping_ = true;
    thread_.join();
    close(listener_);
}

std::vector<Request> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackServer::serve() {
    while (!stopping_) {
        pollfd watched{listener_, POLLIN, 0};
        if (poll(&watched, 1, 100) <= 0) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        answer(client);
        close(client);
    }
}

void LoopbackServer::answer(int client) {
    const std::string data = read_request(client);
    const auto first_space = data.find(' ');
    const auto second_space = data.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return;
    Request request{data.substr(0, first_space),
                    data.substr(first_space + 1, second_space - first_space - 1), ""};
    const auto body_at = data.find("\r\n\r\n");
    if (body_at != std::string::npos) request.body = data.substr(body_at + 4);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    if (request.path == "/foreign.html") {
        write_all(client,
                  "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                  "Content-Length: " +
                      std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_);
    } else {
        write_all(client, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    }
}

}  // namespace rovu::test
