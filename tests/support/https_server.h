#pragma once  // tests/support/https_server.h: a real HTTPS server on 127.0.0.1 with a certificate made for the test
//
// The authority and the server certificate are made fresh with OpenSSL when the test runs; the
// code under test trusts the authority only through its trust option (the PEM file below), so a
// server signed by any other authority is refused as it would be in production.

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace brisklane::testing_support {

// A certificate authority of its own, with its certificate written as PEM.
class TestAuthority {
public:
    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    const std::filesystem::path& ca_file() const noexcept { return ca_file_; }

    struct Keys;
    const Keys& keys() const { return *keys_; }

private:
    TempDir dir_;
    std::filesystem::path ca_file_;
    std::unique_ptr<Keys> keys_;
};

// One canned answer.
struct CannedReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::string location;  // set for a redirect (status 3xx)
};

// Serves canned answers by path on https://127.0.0.1:<port>, with a leaf certificate for
// 127.0.0.1 that `authority` signs. Unknown paths answer 404. Every request is recorded.
class LocalHttpsServer {
public:
    explicit LocalHttpsServer(const TestAuthority& authority);
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    // Answers GET `path` (without the query) with `reply` from now on.
    void serve(const std::string& path, CannedReply reply);
    void serve(const std::string& path, std::string body) { serve(path, CannedReply{.body = std::move(body)}); }

    // POST requests: what a handler sees, and the handler that answers one. The handler runs
    // on one of the server's threads outside its lock, so it may wait on a latch to hold its
    // reply while the test acts, or answer differently from call to call.
    struct Posted {
        std::string path;
        std::string body;
        std::string content_type;
        std::string user_agent;
    };
    using PostHandler = std::function<CannedReply(const Posted&)>;
    void on_post(const std::string& path, PostHandler handler);
    // The POST requests received, in arrival order.
    [[nodiscard]] std::vector<Posted> posts() const;

    // "https://127.0.0.1:<port>" and that followed by `path`.
    [[nodiscard]] std::string origin() const;
    [[nodiscard]] std::string url(const std::string& path) const { return origin() + path; }

    // The request targets (path and query exactly as sent) in arrival order.
    [[nodiscard]] std::vector<std::string> targets() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace brisklane::testing_support
