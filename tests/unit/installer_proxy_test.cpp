// The desktop's proxy reaches curl only where the person has not set curl's own, and a real
// curl started with the installer's environment goes through it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.hpp"
#include "installer/desktop_proxy.hpp"
#include "installer/install_plan.hpp"
#include "installer/install_runtime.hpp"
#include "installer/probes.hpp"
#include "shell/headless_app.hpp"

namespace rovu {
namespace {

using Env = std::map<std::string, std::string>;

// The returned lookup holds a reference to env and hands out pointers into its strings, so the map
// has to outlive it unchanged. An unset name gives null while a name set to nothing gives an empty
// string, and the last case of the first test depends on that difference.
EnvironmentLookup lookup_in(const Env& env) {
    return [&env](const char* name) -> const char* {
        auto found = env.find(name);
        return found == env.end() ? nullptr : found->second.c_str();
    };
}

TEST(DesktopProxy, TheUsersOwnVariablesAlwaysWin) {
    const ProxyLookup desktop = [](const std::string&) {
        return std::string("http://10.0.0.1:3128");
    };
    struct Case {
        Env env;
        std::string proxy;
    };
    // The first two rows show that unrelated variables do not count. Each later row sets just one
    // proxy variable, and that alone empties the answer even when it is for another scheme:
    // http_proxy holds the desktop's proxy back although the URL asked about is https.
    const Case cases[] = {
        {{}, "http://10.0.0.1:3128"},
        {{{"PATH", "/usr/bin"}, {"HOME", "/home/x"}}, "http://10.0.0.1:3128"},
        {{{"http_proxy", "http://mine:1"}}, ""},
        {{{"HTTP_PROXY", "http://mine:1"}}, ""},
        {{{"https_proxy", "http://mine:1"}}, ""},
        {{{"HTTPS_PROXY", "http://mine:1"}}, ""},
        {{{"all_proxy", "socks5://mine:1"}}, ""},
        {{{"ALL_PROXY", "socks5://mine:1"}}, ""},
        {{{"no_proxy", "*"}}, ""},
        {{{"NO_PROXY", "example.org"}}, ""},
        // Set but empty is still the person's word: curl then goes direct.
        {{{"https_proxy", ""}}, ""},
    };
    for (const Case& c : cases) {
        std::string described;
        for (const auto& [name, value] : c.env) described += name + "=" + value + " ";
        EXPECT_EQ(desktop_proxy_for("https://nodejs.org/dist/x.tar.xz", desktop, lookup_in(c.env)),
                  c.proxy)
            << described;
    }
}

// A default-built ProxyLookup holds no function, and calling it would throw
// std::bad_function_call, so an absent lookup has to end in the same empty string as a lookup that
// answers "go direct".
TEST(DesktopProxy, NoLookupOrADirectAnswerAddsNothing) {
    const Env empty;
    EXPECT_EQ(desktop_proxy_for("https://a/", ProxyLookup(), lookup_in(empty)), "");
    EXPECT_EQ(desktop_proxy_for(
                  "https://a/", [](const std::string&) { return std::string(); }, lookup_in(empty)),
              "");
}

// The desktop may choose a proxy per address, so the lookup must receive each full URL,
// unshortened and in call order. The returned proxies are ignored here; only what was asked
// counts.
TEST(DesktopProxy, TheLookupIsAskedForTheSourcesOwnUrl) {
    std::vector<std::string> asked;
    const ProxyLookup desktop = [&asked](const std::string& url) {
        asked.push_back(url);
        return std::string("http://p:1");
    };
    const Env empty;
    desktop_proxy_for("https://one.example/a.tar.xz", desktop, lookup_in(empty));
    desktop_proxy_for("http://127.0.0.1:8/b.tar.xz", desktop, lookup_in(empty));
    EXPECT_EQ(asked, (std::vector<std::string>{"https://one.example/a.tar.xz",
                                               "http://127.0.0.1:8/b.tar.xz"}));
}

TEST(DesktopProxy, TheVariableIsTheOneCurlReadsForTheScheme) {
    struct Case {
        std::string url, proxy;
        std::vector<std::string> variables;
    };
    // The scheme is matched without regard to case, and one that is neither http nor https falls
    // to all_proxy. An empty proxy gives an empty list, not a variable set to nothing, which would
    // itself tell curl to go direct.
    const Case cases[] = {
        {"https://nodejs.org/x", "http://p:3128", {"https_proxy=http://p:3128"}},
        {"HTTPS://nodejs.org/x", "http://p:3128", {"https_proxy=http://p:3128"}},
        {"http://127.0.0.1:9/x", "http://p:3128", {"http_proxy=http://p:3128"}},
        {"ftp://mirror/x", "socks5h://p:1080", {"all_proxy=socks5h://p:1080"}},
        {"https://nodejs.org/x", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(proxy_variables(c.url, c.proxy), c.variables) << c.url;
}

// A loopback stand-in for a proxy: answers every request 200 with no body, and keeps each
// request line as it came (a proxy is sent the whole URL).
class RecordingProxy {
  public:
    // The port is left at zero in the bind, so the kernel picks a free one and getsockname reads
    // it back for address(). Listening starts before the thread does, so a client can connect as
    // soon as the constructor returns.
    RecordingProxy() {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(listener_.get(), 8), 0);
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started in the constructor's body, not its initializer list, because serve() uses mutex_
        // and requests_, which are declared after server_ and so are built after it.
        server_ = std::thread([this] { serve(); });
    }
    // Shutting the listening socket down wakes the thread blocked in accept4, which then fails and
    // lets serve() return. Without it the join below would wait forever.
    ~RecordingProxy() {
        ::shutdown(listener_.get(), SHUT_RDWR);
        server_.join();
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Returns a copy made under the lock, so a test can compare it while the server thread goes on
    // appending.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void serve() {
        for (;;) {
            UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // A failed accept of whatever cause ends the loop; the destructor relies on this to
            // stop the thread.
            if (!connection) return;
            std::string head;
            char buffer[1024];
            // The head can arrive in several reads, so it is gathered until the blank line that
            // closes it. A client that hangs up early ends the loop too, and what it sent is still
            // recorded.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::read(connection.get(), buffer, sizeof buffer);
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            {
                // The request is stored before the answer is written, so once curl has its 200 the
                // line is already there for requests() to return. The inner block frees the lock
                // before the write.
                std::lock_guard lock(mutex_);
                requests_.push_back(head.substr(0, head.find("\r\n")));
            }
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::write(connection.get(), answer.data(), answer.size());
        }
    }
    UniqueFd listener_;
    int port_ = 0;
    std::thread server_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Nothing listens on port 9 of loopback: a probe that answers 200 went through the proxy.
constexpr const char* UNREACHABLE_SOURCE =
    "http://127.0.0.1:9/v22.23.2/node-v22.23.2-linux-x64.tar.xz";

class CurlThroughTheDesktopProxy : public ::testing::Test {
  protected:
    // Clears the eight variables that would keep the desktop's proxy out, so the result does not
    // depend on the machine running the tests. The proxy is already listening, since the fixture's
    // members are built before SetUp runs.
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            // The value is copied into a string first, because the pointer from getenv may not
            // survive the unsetenv that follows.
            if (const char* value = std::getenv(name)) saved_[name] = value;
            ::unsetenv(name);
        }
        set_desktop_proxy_lookup([this](const std::string&) { return proxy_.address(); });
    }
    // The lookup is process-wide and captures this fixture, so it is dropped before proxy_ is
    // destroyed. http_proxy is unset before the saved values return, as one test sets it and it
    // may not have been set before.
    void TearDown() override {
        set_desktop_proxy_lookup(ProxyLookup());
        ::unsetenv("http_proxy");
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    RecordingProxy proxy_;
    std::map<std::string, std::string> saved_;
};

TEST_F(CurlThroughTheDesktopProxy, TheProbeGoesThroughTheDesktopsProxy) {
    EXPECT_EQ(probe_source(UNREACHABLE_SOURCE), "200");
    // One HEAD carrying the absolute URL shows that curl spoke to a proxy; a server reached
    // directly would be sent only the path.
    EXPECT_EQ(proxy_.requests(),
              (std::vector<std::string>{std::string("HEAD ") + UNREACHABLE_SOURCE + " HTTP/1.1"}));
    EXPECT_EQ(desktop_proxy_note(UNREACHABLE_SOURCE),
              ", through the desktop's proxy " + proxy_.address());
}

TEST_F(CurlThroughTheDesktopProxy, ProxyVariablesThePersonSetKeepTheDesktopsOut) {
    ::setenv("http_proxy", "", 1);
    // The empty http_proxy sends curl straight to port 9, where the connection fails. 000 is what
    // curl prints as the status when no response came, and the empty request list confirms the
    // proxy was not tried.
    EXPECT_EQ(probe_source(UNREACHABLE_SOURCE), "000");
    EXPECT_TRUE(proxy_.requests().empty());
    EXPECT_EQ(desktop_proxy_note(UNREACHABLE_SOURCE), "");
}

TEST_F(CurlThroughTheDesktopProxy, ARefusingProxyIsNamedInTheFailure) {
    // A proxy port with nobody behind it: bound, never listened on, so it refuses at once.
    UniqueFd held(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(held.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ::getsockname(held.get(), reinterpret_cast<sockaddr*>(&address), &length);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    // Replaces the lookup from SetUp. It refers to the local string, so it must not be called once
    // this body ends; TearDown then replaces it.
    set_desktop_proxy_lookup([&proxy](const std::string&) { return proxy; });

    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/rovu-proxy-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    HeadlessApp app;
    InstallPlan plan;
    plan.version = "v22.23.2";
    plan.sources = {"http://127.0.0.1:9"};
    auto chosen = try_sources(app, plan, "node-v22.23.2-linux-x64.tar.xz",
                              std::string(dir) + "/archive", std::string(64, '0'));
    ::rmdir(dir);
    // Checked after the rmdir, so a failing assertion does not leave the directory behind. rmdir
    // removes only an empty directory.
    ASSERT_FALSE(chosen);
    EXPECT_NE(chosen.error().find("through the desktop's proxy " + proxy), std::string::npos)
        << chosen.error();
}

}  // namespace
}  // namespace rovu
